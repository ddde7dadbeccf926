/*
 * Checks what the user sees and reads around the program's real work: Qt's own texts in the chosen
 * language, the icon, the README, the interface font and the style sheet. The tests share the one
 * QApplication made in main(), and several change it by adding a translator, the window icon or a
 * style sheet. Qt Test runs them in the order of their declaration, and some rely on that order:
 * the icon must still be unset, and the missing style must come before the real one. The README is
 * read afresh for each test, and its English title serves as the border between its two halves.
 */
#include "app/presentation.h"
#include "fixturefolder.h"
#include "recordingprompts.h"
#include "testpaths.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStringDecoder>
#include <QStyle>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Opaque pure green. Pixels are compared for equality, so the blended ones along a smoothed edge
// do not count as lime.
constexpr QRgb lime = 0xff00ff00;

qsizetype limePixels(const QImage &image)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == lime;
    return count;
}

// Gives an empty string when the bytes are not valid UTF-8, so callers need to test for emptiness
// only.
QString readme()
{
    // Stateless makes a character cut off at the end of the file an error; otherwise the decoder
    // would wait for the rest in a further call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder returns a proxy that decodes when it is turned into a QString. With auto in
    // place of QString, hasError() below would be asked before anything was decoded.
    QString text = utf8(fileContent(testpaths::readmeFile()));
    return utf8.hasError() ? QString() : text;
}

const QString englishTitle = QStringLiteral("Orvisk: a short guide");

} // namespace

class TestPresentation : public QObject
{
    Q_OBJECT

private slots:
    // Qt's own texts, as the file dialog and a text field's menu show them.
    void qtTextsFollowTheLanguage_data()
    {
        // clang-format off
        QTest::addColumn<QLocale>("language");
        // Whether a translator is expected back. For C and English none is, since Qt's source
        // texts are English already.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("lookIn");
        QTest::addColumn<QString>("selectAll");
        QTest::newRow("C") << QLocale::c() << false << "Look in:" << "Select All";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << false << "Look in:"
                                 << "Select All";
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << true << u"アドレス:"_qs
                                  << u"すべてを選択"_qs;
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << true << "Suchen in:"
                                << u"Alles auswählen"_qs;
        QTest::newRow("Brazilian Portuguese") << QLocale(QLocale::Portuguese, QLocale::Brazil) << true
                                              << "Procurar em:" << "Selecionar tudo";
        // Without a catalogue the result is null and the English source texts remain.
        QTest::newRow("no catalogue") << QLocale(QLocale::Swahili, QLocale::Tanzania) << false << "Look in:"
                                      << "Select All";
        // Its catalogue would turn every window right to left.
        QTest::newRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << true << u"اعثر في:"_qs
                                << u"حدّد الكلّ"_qs;
        // clang-format on
    }

    void qtTextsFollowTheLanguage()
    {
        QFETCH(QLocale, language);
        QFETCH(bool, installed);
        QFETCH(QString, lookIn);
        QFETCH(QString, selectAll);
        QTranslator *translator = installQtTranslations(*qApp, language);
        QCOMPARE(translator != nullptr, installed);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
        // Created after the translator is installed, because the menu's texts are looked up when
        // the menu is built.
        QLineEdit field;
        // The caller owns the menu that createStandardContextMenu() returns.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // An action's text may carry its shortcut after a tab, as in "Select All\tCtrl+A"; only
        // the part before the tab is compared.
        for (const QAction *action : menu->actions())
            texts << action->text().section(u'\t', 0, 0);
        QVERIFY2(texts.contains(selectAll), qPrintable(texts.join(u'|')));
        // Qt takes the layout direction from a translated text, so installing a catalogue can turn
        // the whole application round. The Arabic row depends on this check.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(field.layoutDirection(), Qt::LeftToRight);
        // The application owns the translator and would keep it until the end. It is removed here
        // so that the next row starts without it: a Portuguese one left behind would answer in the
        // Swahili row, which expects English.
        if (translator) {
            QCOMPARE(translator->parent(), qApp);
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    void iconIsALimeBoxOnAPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("compiled in") << ":/icons/orvisk.svg";
        QTest::newRow("installed file") << testpaths::iconFile();
    }

    void iconIsALimeBoxOnAPicture()
    {
        QFETCH(QString, path);
        QXmlStreamReader svg(fileContent(path));
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name().toString(), QStringLiteral("svg"));
        QCOMPARE(svg.namespaceUri().toString(), QStringLiteral("http://www.w3.org/2000/svg"));
        // Reading on to the end finds a fault anywhere in the file, not just in the root element.
        // An error also makes atEnd() true, so the loop ends on broken XML too.
        while (!svg.atEnd())
            svg.readNext();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));

        const QIcon icon(path);
        const QImage image = icon.pixmap(QSize(64, 64)).toImage();
        // Checked before the pixels are read, since pixel() is valid only inside the image.
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(image.pixel(12, 18), lime);  // the label's band
        QCOMPARE(image.pixel(34, 35), lime);  // the box's right edge
        QVERIFY(image.pixel(24, 40) != lime); // the picture inside the box
        QVERIFY(image.pixel(1, 1) != lime);
        // Out of 64 * 64 = 4096 pixels; the single points above could be lime without there being
        // a band and an outline.
        QVERIFY(limePixels(image) > 150);
        QCOMPARE(applicationIcon().pixmap(QSize(64, 64)).toImage(), image);
    }

    void iconFollowsTheFirstFrame()
    {
        // Holds only as long as no earlier test has set the application's icon.
        QVERIFY(QApplication::windowIcon().isNull());
        setApplicationIconAfterFirstFrame(*qApp);
        QWidget window;
        window.resize(200, 100);
        window.show();
        // show() alone does not paint; that takes the event loop, which first runs in the wait
        // below.
        QVERIFY(QApplication::windowIcon().isNull()); // nothing painted yet
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The icon may come a little after the window is exposed, so this keeps handling events
        // until it is there or the time runs out.
        QTRY_VERIFY(!QApplication::windowIcon().isNull());
        // The window has no icon of its own and answers with the application's, so this shows that
        // the late icon reaches a window already open.
        QVERIFY(limePixels(window.windowIcon().pixmap(QSize(64, 64)).toImage()) > 150);
    }

    void readmeIsUtf8JapaneseThenEnglish()
    {
        const QString text = readme();
        QVERIFY2(!text.isEmpty(), "README.txt is missing or not UTF-8");
        QVERIFY(!text.startsWith(QChar::ByteOrderMark));
        QVERIFY(text.startsWith(u"Orvisk 簡単な解説\n"_qs));
        // Must occur exactly once, because readmeNamesWhatTheUserMeets() cuts the text at its
        // first occurrence.
        QCOMPARE(text.count(englishTitle), 1);
        QVERIFY(!text.contains(u'\r'));
    }

    // Both halves say the same: every name the user types or looks for, and
    // every message as the program shows it.
    void readmeNamesWhatTheUserMeets_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is also its row's title, so a failure tells at once which text the README
        // lacks.
        for (const char16_t *name : {u"yolo11n.pt",
                                     u"Orvisk.ini",
                                     u"[module]",
                                     u"path=",
                                     u"[model]",
                                     u"recent1",
                                     u"[python]",
                                     u"environment=",
                                     u"自動 (起動した環境)",
                                     u"Python 環境を選択",
                                     u"Python 環境を切り替えるには Orvisk を再起動します。今すぐ再起動しますか?",
                                     u"共有ライブラリがありません",
                                     u"検出用の Python 環境を作成...",
                                     u"CPU のみ (小さいダウンロード)",
                                     u"GPU (NVIDIA CUDA)",
                                     u"$XDG_DATA_HOME/orvisk/venv",
                                     u"~/.local/share/orvisk/venv",
                                     u"python3-venv",
                                     u"PIP_INDEX_URL",
                                     u"選択した Python 環境を読み込めませんでした",
                                     u"Model: ",
                                     u"モデルを選択",
                                     u"モデルファイルが見つかりません",
                                     u"libpython3.X.so.1.0",
                                     u"LD_LIBRARY_PATH",
                                     u"3.8",
                                     u"3.13",
                                     u"ultralytics",
                                     u"numpy",
                                     u"Module Path",
                                     u"sys.path",
                                     u"site-packages",
                                     u"Picture",
                                     u"btnDetect",
                                     u"menu",
                                     u"file",
                                     u"execute",
                                     u"0.25",
                                     u"$XDG_CONFIG_HOME/orvisk/Orvisk.ini",
                                     u"~/.config/orvisk/Orvisk.ini",
                                     u"$XDG_DATA_HOME/orvisk/yolo11n.pt",
                                     u"~/.local/share/orvisk/yolo11n.pt",
                                     u"/usr/lib/orvisk/Orvisk.ini",
                                     u"/usr/bin/orvisk",
                                     u"man orvisk",
                                     u"bmp ico emf wmf jpg jpeg png tif tiff",
                                     u"まず画像を選択してください",
                                     u"ModuleNotFoundError: No module named 'ultralytics'",
                                     u"YOLO検出エラー: 検出処理でエラーが発生: ...",
                                     u"YOLO検出エラー: JSON の解析に失敗しました",
                                     u"画像のファイル拡張子 (.%s) が不明です",
                                     u"Python could not be properly initialized. We must quit."})
            QTest::newRow(QString::fromUtf16(name).toUtf8().constData()) << QString::fromUtf16(name);
    }

    void readmeNamesWhatTheUserMeets()
    {
        QFETCH(QString, name);
        const QString text = readme();
        const qsizetype english = text.indexOf(englishTitle);
        // A missing title gives -1, and 0 would mean that no Japanese part precedes it; both must
        // stop the test before the text is cut.
        QVERIFY(english > 0);
        QVERIFY2(text.first(english).contains(name), "not in the Japanese part");
        QVERIFY2(text.sliced(english).contains(name), "not in the English part");
    }

    void readmeLiesBesideTheBuiltProgram()
    {
        const QByteArray built = fileContent(testpaths::builtReadme());
        // Checked first, since two empty contents would compare equal below.
        QVERIFY2(!built.isEmpty(), qPrintable(testpaths::builtReadme()));
        // Bytes are compared, not decoded text, so a changed line ending or encoding counts as a
        // difference.
        QCOMPARE(built, fileContent(testpaths::readmeFile()));
    }

    void oneFaceForLatinAndJapanese_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("family");
        // Segoe UI stands last in the list and is still chosen: preference goes before the order
        // of the list.
        QTest::newRow("Segoe UI first") << QStringList{"Meiryo", "Noto Sans CJK JP", "Segoe UI"} << "Segoe UI";
        // The Hong Kong face comes first here, so a match on "Noto Sans CJK" alone would pick the
        // wrong one.
        QTest::newRow("then Noto Sans CJK JP")
            << QStringList{"Noto Sans CJK HK", "Noto Sans CJK JP", "Noto Serif CJK JP"} << "Noto Sans CJK JP";
        QTest::newRow("else the first") << QStringList{"IPAGothic", "TakaoPGothic"} << "IPAGothic";
        QTest::newRow("none draws Japanese") << QStringList() << "";
    }

    void oneFaceForLatinAndJapanese()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, family);
        QCOMPARE(interfaceFamily(installed), family);
    }

    // Before the style is switched on: the missing one must leave the look alone.
    void missingStyleTellsAndKeepsTheSystemLook()
    {
        // Takes the place of real message boxes and keeps what would have been shown, so the test
        // does not wait for a click.
        RecordingPrompts prompts;
        const QString styleBefore = QApplication::style()->name();
        applyVisualStyle(*qApp, QStringLiteral("Iceberg Modern"), QCoreApplication::applicationName(), prompts);
        // The count comes first because first() needs a list that is not empty.
        QCOMPARE(prompts.boxes.size(), 1);
        const Prompts::Box &box = prompts.boxes.first();
        QCOMPARE(box.text, u"スタイル 'Iceberg Modern' が見つかりません"_qs);
        QCOMPARE(box.button, u"閉じる(&C)"_qs);
        QCOMPARE(box.icon, Prompts::Icon::Error);
        // main() sets no application name, so Qt uses that of the executable; renaming the test
        // program changes this caption.
        QCOMPARE(box.caption, QStringLiteral("tst_presentation"));
        QVERIFY(qApp->styleSheet().isEmpty());
        QCOMPARE(QApplication::style()->name(), styleBefore);
    }

    void styleIsCompiledInUnderItsName()
    {
        RecordingPrompts prompts;
        applyVisualStyle(*qApp, QString::fromLatin1(visualStyleName), QCoreApplication::applicationName(), prompts);
        QVERIFY(prompts.boxes.isEmpty());
        // The sheet the program applies is the one compiled in as "Iceberg Classico".
        QCOMPARE(qApp->styleSheet().toUtf8(), fileContent(QStringLiteral(":/styles/Iceberg Classico")));
        // Guards the comparison above, which two empty sheets would also pass.
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton")));
        // The sheet belongs to the shared application and would otherwise restyle the windows of
        // any test added after this one.
        qApp->setStyleSheet(QString());
    }
};

// The application has to exist before the tests run, as they use qApp, widgets and pixmaps.
// qExec() returns 0 only when no test failed, and that becomes the exit code.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TestPresentation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_presentation.moc"
