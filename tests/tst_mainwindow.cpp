// The main window through its own controls, with the stand-in detection
// package where a run is needed. One script host serves every window of the
// run: an interpreter starts only once per process.

#include "app/picturearea.h"
#include "app/placement.h"
#include "app/presentation.h"
#include "app/runcontrol.h"
#include "app/widgetprompts.h"
#include "common/failure.h"
#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "exifjpeg.h"
#include "flatpictures.h"
#include "picture/metafile/metafile.h"
#include "picture/pictureloader.h"
#include "picture/rastermemory.h"
#include "picture/savepicture.h"
#include "settings/settingsfile.h"
#include "testpaths.h"
#include "windowtest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace {

const QString expectedFilter =
    u"すべて (*.wbmp;*.webp;*.svg;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff)"
    "|*.wbmp;*.webp;*.svg;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff"
    "|WBMP Images (*.wbmp)|*.wbmp"
    "|WebP Images (*.webp)|*.webp"
    "|Scalable Vector Graphics (*.svg)|*.svg"
    "|GIF 画像 (*.gif)|*.gif"
    "|JPEG イメージファイル (*.jpg)|*.jpg"
    "|JPEG イメージファイル (*.jpeg)|*.jpeg"
    "|Portable Network Graphics (*.png)|*.png"
    "|ビットマップ (*.bmp)|*.bmp"
    "|エンハンス メタファイル (*.emf)|*.emf"
    "|メタファイル (*.wmf)|*.wmf"
    "|TIFF 画像 (*.tif)|*.tif"
    "|TIFF 画像 (*.tiff)|*.tiff"_qs;

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The context menu as the picture area shows it, asked for with the mouse or
// (the area having the focus) the keyboard, as the platform asks for it on a
// right click or the Menu key: its entries and whether each is enabled ("+"
// or "-" before the text), a separator as "|". The menu is closed again.
QStringList pictureMenu(PictureArea &area, QContextMenuEvent::Reason reason)
{
    const QPoint at(20, 20);
    QContextMenuEvent event(reason, at, area.mapToGlobal(at));
    QCoreApplication::sendEvent(&area, &event);
    QStringList entries;
    for (QMenu *menu : area.findChildren<QMenu *>(QStringLiteral("pictureMenu"))) {
        if (!menu->isVisible())
            continue;
        for (const QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("|")
                                              : (action->isEnabled() ? u'+' : u'-') + action->text());
        menu->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return entries;
}

// Whether the area shows the magenta outline of a selected record within
// `reach` device pixels above or below `inPicture`.
bool magentaNear(PictureArea &area, const QPointF &inPicture, int reach)
{
    const QImage screen = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = (area.pictureToArea().map(inPicture) * screen.devicePixelRatio()).toPoint();
    for (int dy = -reach; dy <= reach; ++dy) {
        if (screen.pixel(at + QPoint(0, dy)) == qRgb(255, 0, 255))
            return true;
    }
    return false;
}

// How many lines the text box lays out for its block `block`: 1 when it does
// not wrap.
int linesShown(const QPlainTextEdit &box, int block)
{
    const QTextBlock text = box.document()->findBlockByNumber(block);
    box.document()->documentLayout()->blockBoundingRect(text); // lays it out
    return text.layout()->lineCount();
}

// Drags `data` onto the window and drops it there, then lets the window
// handle what the drop left it; whether the window took the drag.
bool dropOn(TForm1 &form, const QMimeData &data)
{
    const QPoint at(form.width() / 2, form.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(&form, &drop);
    QCoreApplication::sendPostedEvents(&form);
    return enter.isAccepted();
}

// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestMainWindow : public WindowTest
{
    Q_OBJECT

private:
    // What the next run's script receives, as `expression` of `threshold`
    // writes it: the run fails with that text, shown in its box. A picture is
    // chosen when none was; the script is put back afterwards.
    QString seenByTheScript(TForm1 &form, const QString &expression = QStringLiteral("repr(threshold.value)"))
    {
        if (form.picturePath().isEmpty())
            choosePicture(form, pictureWith(QStringLiteral("threshold.png"), {}));
        auto *memo1 = control<QPlainTextEdit>(form, "Memo1");
        const QString script = memo1->toPlainText();
        memo1->setPlainText(QStringLiteral("raise ValueError(%1)").arg(expression));
        const qsizetype boxes = prompts->boxes.size();
        detect(form);
        memo1->setPlainText(script);
        const QString shown = prompts->boxTexts().value(boxes);
        const QString prefix = u"検出中にエラーが発生しました: ValueError: "_qs;
        return shown.startsWith(prefix) ? shown.mid(prefix.size()) : QStringLiteral("<%1>").arg(shown);
    }

private slots:
    void cleanup() { clearPrompts(); }

    void startsWithGreetingDisabledDetectAndThreshold()
    {
        capture->clear();
        capture->write(OutputCapture::designLine + u'\n');
        const auto form = makeForm();
        QCOMPARE(logLines(*form), greeting);
        QVERIFY(!control<QPushButton>(*form, "btnDetect")->isEnabled());
        QCOMPARE(control<QLabel>(*form, "lblConfidence")->text(), QStringLiteral("0.25"));
        QCOMPARE(form->picturePath(), QString());
        QVERIFY(prompts->boxes.isEmpty());

        auto *memo1 = control<QPlainTextEdit>(*form, "Memo1");
        QCOMPARE(memo1->toPlainText().split(u'\n'), detectionScript());
        QCOMPARE(memo1->toPlainText().split(u'\n').size(), 113);
        QCOMPARE(control<QPlainTextEdit>(*form, "Memo3")->toPlainText(), OutputCapture::designLine);
        showAndWait(*form);
        QVERIFY(memo1->isHidden());
        QVERIFY(control<QPlainTextEdit>(*form, "Memo3")->isHidden());
        // Before the slider is touched, a run passes 0.25.
        QCOMPARE(seenByTheScript(*form), QStringLiteral("0.25"));
    }

    void controlsAtTheirDesignPlaces_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry"); // width 0: sized by its text
        QTest::addColumn<QString>("caption");
        QTest::newRow("Image1") << "Image1" << "client" << QRect(375, 32, 594, 697) << "";
        QTest::newRow("Memo1") << "Memo1" << "client" << QRect(400, 112, 529, 369) << "";
        QTest::newRow("Memo3") << "Memo3" << "client" << QRect(400, 501, 267, 113) << "";
        QTest::newRow("panelScroll") << "panelScroll" << "client" << QRect(0, 0, 361, 786) << "";
        QTest::newRow("Panel1") << "Panel1" << "qt_scrollarea_viewport" << QRect(0, 0, 361, 786) << "";
        QTest::newRow("Memo2") << "Memo2" << "Panel1" << QRect(31, 41, 314, 288) << "";
        QTest::newRow("SpeedButton1") << "SpeedButton1" << "Panel1" << QRect(270, 351, 60, 22) << "Clear";
        QTest::newRow("TrackBar1") << "TrackBar1" << "Panel1" << QRect(23, 396, 217, 45) << "";
        QTest::newRow("lblConfidence") << "lblConfidence" << "Panel1" << QRect(256, 400, 0, 0) << "0.25";
        QTest::newRow("Button1") << "Button1" << "Panel1" << QRect(63, 456, 75, 25) << "Picture";
        QTest::newRow("btnDetect") << "btnDetect" << "Panel1" << QRect(158, 456, 75, 25) << "btnDetect";
        QTest::newRow("Button2") << "Button2" << "Panel1" << QRect(270, 456, 75, 25) << "End";
        QTest::newRow("Label1") << "Label1" << "Panel1" << QRect(8, 504, 0, 0) << "Module Path";
        QTest::newRow("Edit1") << "Edit1" << "Panel1" << QRect(8, 539, 328, 23) << "";
        QTest::newRow("Label3") << "Label3" << "Panel1" << QRect(8, 568, 0, 0) << "Model";
        QTest::newRow("ComboBox1") << "ComboBox1" << "Panel1" << QRect(60, 566, 240, 23) << "";
        QTest::newRow("Button3") << "Button3" << "Panel1" << QRect(306, 566, 30, 23) << "...";
        QTest::newRow("Label4") << "Label4" << "Panel1" << QRect(8, 595, 0, 0) << "Python";
        QTest::newRow("ComboBox2") << "ComboBox2" << "Panel1" << QRect(60, 593, 240, 23) << "";
        QTest::newRow("Button4") << "Button4" << "Panel1" << QRect(306, 593, 30, 23) << "...";
        QTest::newRow("Label2") << "Label2" << "Panel1" << QRect(23, 620, 0, 0) << "";
        // clang-format on
    }

    void controlsAtTheirDesignPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        const auto form = makeForm();
        showAndWait(*form);
        const QWidget *widget = control<QWidget>(*form, qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        if (geometry.width() == 0)
            QCOMPARE(widget->pos(), geometry.topLeft());
        else
            QCOMPARE(widget->geometry(), geometry);
        if (!caption.isEmpty()) {
            const auto *button = qobject_cast<const QAbstractButton *>(widget);
            const auto *label = qobject_cast<const QLabel *>(widget);
            QCOMPARE(button ? button->text() : label->text(), caption);
        }
    }

    void windowCaptionSizeAndFace()
    {
        const auto form = makeForm();
        showAndWait(*form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Orvisk"));
        QCOMPARE(form->centralWidget()->size(), QSize(1025, 786));
        QCOMPARE(form->font().pointSize(), 9);
        QCOMPARE(QFontInfo(form->font()).family(), interfaceFamily(QFontDatabase::families(QFontDatabase::Japanese)));
    }

    // Both scroll bars, even while the log is empty; a line longer than the
    // pane is wide stays one line; typing into it changes nothing.
    void logShowsScrollBarsAndLongLinesAndIsReadOnly()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        QTest::mouseClick(control<QToolButton>(*form, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(logLines(*form), QStringList());
        QCoreApplication::processEvents();
        QVERIFY(log->horizontalScrollBar()->isVisible());
        QVERIFY(log->verticalScrollBar()->isVisible());

        form->AddLog(QString(300, u'w'));
        QCOMPARE(log->document()->blockCount(), 1);
        QCOMPARE(linesShown(*log, 0), 1);
        QVERIFY(log->horizontalScrollBar()->maximum() > 0);

        log->setFocus();
        QTest::keyClicks(log, QStringLiteral("typed"));
        QTest::keyClick(log, Qt::Key_Return);
        QTest::keyClick(log, Qt::Key_Backspace);
        QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(logLines(*form), QStringList{QStringLiteral("[09:05:03] ") + QString(300, u'w')});
    }

    // The invisible text boxes would show each line of the script and of the
    // capture as one line, however long.
    void hiddenTextBoxesKeepLongLinesWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("script") << "Memo1";
        QTest::newRow("capture") << "Memo3";
    }

    void hiddenTextBoxesKeepLongLinesWhole()
    {
        QFETCH(QString, name);
        const auto form = makeForm();
        showAndWait(*form);
        auto *memo = control<QPlainTextEdit>(*form, qPrintable(name));
        memo->setPlainText(QStringLiteral("short\n") + QString(300, u'w'));
        memo->show(); // only to see how it lays its lines out
        QCoreApplication::processEvents();
        QCOMPARE(linesShown(*memo, 1), 1);
        QVERIFY(memo->horizontalScrollBar()->maximum() > 0);
        memo->hide();
    }

    // "Image Space" on hover.
    void pictureAreaHint()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        const QPoint at(40, 40);
        QHelpEvent hover(QEvent::ToolTip, at, area->mapToGlobal(at));
        QCoreApplication::sendEvent(area, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Image Space"));
        QToolTip::hideText();
    }

    // The Clear button shows no frame of its own until the pointer is over it.
    void clearButtonFlatUntilHovered()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *clear = control<QToolButton>(*form, "SpeedButton1");
        QCOMPARE(clear->text(), QStringLiteral("Clear"));
        const QImage panel =
            control<QWidget>(*form, "Panel1")->grab(clear->geometry().adjusted(-4, -4, 4, 4)).toImage();
        const QImage flat = clear->grab().toImage();
        // Its edges are the panel's colour, as beside it.
        const QRgb beside = panel.pixel(1, panel.height() / 2);
        QCOMPARE(flat.pixel(0, flat.height() / 2), beside);
        QCOMPARE(flat.pixel(flat.width() / 2, 0), beside);
        QCOMPARE(flat.pixel(flat.width() - 1, flat.height() / 2), beside);

        QTest::mouseMove(clear, clear->rect().center());
        QTRY_VERIFY(clear->underMouse());
        const QImage hovered = clear->grab().toImage();
        QVERIFY(hovered != flat);
        QVERIFY(hovered.pixel(0, hovered.height() / 2) != beside || hovered.pixel(hovered.width() / 2, 0) != beside);
        QTest::mouseMove(form.get(), QPoint(form->width() - 5, form->height() - 5));
        QTRY_VERIFY(!clear->underMouse());
        QCOMPARE(clear->grab().toImage(), flat);
    }

    void acknowledgementsInIndentedGroups()
    {
        const auto form = makeForm();
        const auto *label = control<QLabel>(*form, "Label2");
        QVERIFY(label->wordWrap());
        const QStringList lines = label->text().split(u'\n');
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.at(0), u"謝辞:"_qs);
        QCOMPARE(lines.at(1), QStringLiteral("  [Modules]"));
        QCOMPARE(lines.at(3), QStringLiteral("  Python & YOLO"));
        QCOMPARE(lines.at(4), QStringLiteral("  [Upload]"));
        QCOMPARE(lines.at(7), QStringLiteral("  [Language]"));
        for (const QString &line : lines.mid(1)) {
            QVERIFY2(line.startsWith(QStringLiteral("  ")) && line.at(2) != u' ', qPrintable(line));
            // One line each: the label is wide enough for its longest entry.
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
        }
        QVERIFY(label->width() >= 95);
        // Below the model and the Python rows, and whole within the panel.
        QVERIFY(label->y() > control<QWidget>(*form, "ComboBox1")->geometry().bottom());
        QVERIFY(label->y() > control<QWidget>(*form, "ComboBox2")->geometry().bottom());
        QVERIFY2(label->geometry().bottom() < 786, qPrintable(QString::number(label->geometry().bottom())));
    }

    void menuItemsShareTheButtonsHandlers()
    {
        const auto form = makeForm();
        QMenuBar *bar = form->menuBar();
        QCOMPARE(bar->objectName(), QStringLiteral("MainMenu1"));
        QStringList titles;
        for (const QAction *action : bar->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{"menu", "help"}));

        QStringList items;
        for (const QAction *action : control<QMenu>(*form, "menu")->actions())
            items << (action->isSeparator() ? action->objectName() + u'-'
                                            : action->objectName() + u'=' + action->text());
        QCOMPARE(items, (QStringList{"file1=file", "execute1=execute", u"saveResults1=結果を保存..."_qs,
                                     u"copyResults1=結果をコピー"_qs, u"folderRun1=フォルダーを一括検出..."_qs,
                                     u"createEnvironment1=検出用の Python 環境を作成..."_qs, "N1-", "end1=end"}));
        QCOMPARE(control<QMenu>(*form, "help")->actions().size(), 1);

        // "file" opens the picture dialog like "Picture".
        control<QAction>(*form, "file1")->trigger();
        QCOMPARE(prompts->pictureDialogs.size(), 1);
        // "execute" is usable while the button is not.
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
        QVERIFY(!control<QPushButton>(*form, "btnDetect")->isEnabled());
        control<QAction>(*form, "execute1")->trigger();
        QCOMPARE(prompts->boxTexts(), QStringList{u"まず画像を選択してください"_qs});
        // "version" shows the information box.
        control<QAction>(*form, "version1")->trigger();
        QCOMPARE(prompts->boxes.size(), 2);
        const Prompts::Box &box = prompts->boxes.last();
        // The second line names the Python that runs, as that Python tells it.
        capture->clear();
        host->executeScript({QStringLiteral("import platform, sys; print(platform.python_version(), sys.prefix)")},
                            QStringLiteral("<string>"));
        const QString python = capture->lines().value(0);
        // The third, the model a run would use: with none chosen, the one in
        // the program's folder.
        QCOMPARE(box.text, QStringLiteral("version 1.0.2\nPython %1 (%2)\nModel: %3")
                               .arg(python.section(u' ', 0, 0), python.section(u' ', 1),
                                    programFolder->filePath(QStringLiteral("yolo11n.pt"))));
        QCOMPARE(box.caption, QStringLiteral("tst_mainwindow"));
        QCOMPARE(box.icon, Prompts::Icon::None);
        QCOMPARE(box.button, QStringLiteral("OK"));
    }

    void endClosesTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("End button") << "Button2";
        QTest::newRow("end menu item") << "end1";
        QTest::newRow("Escape on Picture") << "Button1";
        QTest::newRow("Escape in the module path") << "Edit1";
        QTest::newRow("Escape in the log") << "Memo2";
        QTest::newRow("Escape on the slider") << "TrackBar1";
        QTest::newRow("Escape on the model row") << "ComboBox1";
        QTest::newRow("Escape on the picture area") << "Image1";
    }

    void modulePathKeptFromOneStartToTheNext()
    {
        auto form = makeForm();
        auto *edit = control<QLineEdit>(*form, "Edit1");
        // Without a settings file: the per-user package folder of the Python that runs.
        capture->clear();
        host->executeScript({QStringLiteral("import site; print(site.getusersitepackages())")},
                            QStringLiteral("<string>"));
        const QString fallback = capture->lines().value(0);
        QVERIFY2(fallback.endsWith(QStringLiteral("/site-packages")), qPrintable(fallback));
        QCOMPARE(edit->text(), fallback);
        QCOMPARE(edit->toolTip(), fallback);

        edit->setText(QStringLiteral("/home/ユーザー/my env/site-packages"));
        QCOMPARE(edit->toolTip(), QStringLiteral("/home/ユーザー/my env/site-packages"));
        form.reset(); // closing writes the field
        QFile file(programFolder->filePath(QStringLiteral("Orvisk.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[module]\npath=/home/ユーザー/my env/site-packages\n"));

        form = makeFormIn(programFolder->path());
        QCOMPARE(control<QLineEdit>(*form, "Edit1")->text(), QStringLiteral("/home/ユーザー/my env/site-packages"));
        QCOMPARE(control<QLineEdit>(*form, "Edit1")->toolTip(), QStringLiteral("/home/ユーザー/my env/site-packages"));
        control<QLineEdit>(*form, "Edit1")->clear();
        form.reset();
        form = makeFormIn(programFolder->path());
        QCOMPARE(control<QLineEdit>(*form, "Edit1")->text(), QString());
        QVERIFY(prompts->boxes.isEmpty());
    }

    // A model chosen in its dialog is used, shown whole and kept beside the
    // module path from one start to the next; before, the default shows greyed.
    void modelChosenThroughTheDialogKept()
    {
        auto form = makeForm();
        auto *field = control<QComboBox>(*form, "ComboBox1");
        const QString standard = programFolder->filePath(QStringLiteral("yolo11n.pt"));
        QCOMPARE(field->currentText(), QString());
        QCOMPARE(field->lineEdit()->placeholderText(), standard);
        QCOMPARE(field->toolTip(), standard);
        QVERIFY(field->lineEdit()->isReadOnly());

        QVERIFY(QDir().mkpath(pictures->filePath(QStringLiteral("my models"))));
        const QString model = pictures->write(QStringLiteral("my models/best kitten.pt"), "{}");
        prompts->modelAnswers = {std::nullopt, model};
        control<QToolButton>(*form, "Button3")->click(); // cancelled
        QCOMPARE(field->currentText(), QString());
        control<QToolButton>(*form, "Button3")->click();
        QCOMPARE(prompts->modelDialogs.size(), 2);
        const Prompts::PictureDialog &dialog = prompts->modelDialogs.first();
        QCOMPARE(dialog.caption, u"モデルを選択"_qs);
        QCOMPARE(nameFilters(dialog.filters),
                 (QStringList{u"YOLO モデル (*.pt *.onnx *.torchscript)"_qs, u"すべてのファイル (*)"_qs}));
        QCOMPARE(dialog.filterIndex, 1);
        QCOMPARE(dialog.initialFile, standard); // in the current model's folder
        QCOMPARE(field->currentText(), model);
        QCOMPARE(field->lineEdit()->placeholderText(), QString());
        QCOMPARE(field->toolTip(), model);
        QCOMPARE(form->modelPath(), model);
        QVERIFY(prompts->boxes.isEmpty());

        control<QLineEdit>(*form, "Edit1")->setText(QStringLiteral("/site-packages"));
        form.reset();
        QFile file(programFolder->filePath(QStringLiteral("Orvisk.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[module]\npath=/site-packages\n\n[model]\npath=%1\nrecent1=%1\n").arg(model));

        form = makeFormIn(programFolder->path());
        field = control<QComboBox>(*form, "ComboBox1");
        QCOMPARE(field->currentText(), model);
        control<QToolButton>(*form, "Button3")->click();
        QCOMPARE(prompts->modelDialogs.last().initialFile, model);
        // The version box names it on its third line.
        control<QAction>(*form, "version1")->trigger();
        QCOMPARE(prompts->boxTexts().last().section(u'\n', 2), u"Model: "_qs + model);
    }

    // The field's list: the models used most recently, newest first, the
    // files that are gone left out as it opens; an entry chosen there is the
    // model.
    void modelChosenFromTheRecentList()
    {
        const auto form = makeForm();
        auto *field = control<QComboBox>(*form, "ComboBox1");
        showAndWait(*form);
        QStringList models;
        for (const char *name : {"a.pt", "b.onnx", "c.torchscript"}) {
            models << pictures->write(QString::fromLatin1(name), "{}");
            prompts->modelAnswers.push_back(models.last());
            control<QToolButton>(*form, "Button3")->click();
        }
        const auto listed = [field] {
            field->showPopup();
            QStringList entries;
            for (int i = 0; i < field->count(); ++i)
                entries << field->itemText(i);
            return entries;
        };
        QCOMPARE(listed(), (QStringList{models[2], models[1], models[0]}));
        field->hidePopup();
        QVERIFY(QFile::remove(models[1]));
        QCOMPARE(listed(), (QStringList{models[2], models[0]}));
        QCOMPARE(field->currentText(), models[2]); // opening the list changes nothing
        QTest::keyClick(field->view(), Qt::Key_Down);
        QTest::keyClick(field->view(), Qt::Key_Return);
        QCOMPARE(field->currentText(), models[0]);
        QCOMPARE(form->modelPath(), models[0]);
        QCOMPARE(listed(), (QStringList{models[0], models[2]}));
        field->hidePopup();
        QVERIFY(prompts->boxes.isEmpty());
    }

    // A model file dropped on the window is the model; the picture stays.
    void droppedModelFileBecomesTheModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("pt") << "best kitten.pt";
        QTest::newRow("ONNX") << "BEST.ONNX";
        QTest::newRow("torchscript") << "best.torchscript";
    }

    void droppedModelFileBecomesTheModel()
    {
        QFETCH(QString, name);
        const auto form = makeForm();
        const QString picture = picturePath(QStringLiteral("cat.png"), filled(48, 24, qRgb(0, 128, 255)), "PNG");
        choosePicture(*form, picture);
        const QString model = pictures->write(name, "{}");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(model)});
        QVERIFY(dropOn(*form, data));
        QCOMPARE(form->modelPath(), model);
        QCOMPARE(control<QComboBox>(*form, "ComboBox1")->currentText(), model);
        QCOMPARE(form->picturePath(), picture);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image.size(), QSize(48, 24));
        QVERIFY(prompts->boxes.isEmpty());
    }

    // A chosen model whose file is gone: said before anything runs.
    void missingModelFileStopsTheRun()
    {
        const auto form = makeForm();
        const QString model = pictures->write(QStringLiteral("best kitten.pt"), "{}");
        prompts->modelAnswers.push_back(model);
        control<QToolButton>(*form, "Button3")->click();
        choosePicture(*form, picturePath(QStringLiteral("cat.png"), filled(48, 24, qRgb(0, 128, 255)), "PNG"));
        host->call([](ScriptHost &) {}); // the loading ahead is over: it mutes the capture while it works
        QVERIFY(QFile::remove(model));
        capture->clear();
        capture->write(u"kept\n");
        control<QPushButton>(*form, "btnDetect")->click();
        const QString message = u"モデルファイルが見つかりません: "_qs + model;
        QCOMPARE(prompts->boxTexts(), QStringList{message});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::None);
        QCOMPARE(logLines(*form), greeting + QStringList{QStringLiteral("[09:05:03] ") + message});
        QCOMPARE(capture->lines(), QStringList{QStringLiteral("kept")}); // the script did not run
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    void unwritableSettingsShownWhenClosing()
    {
        auto form = makeForm();
        // A settings file whose folder is a file cannot be written, even by root.
        const QString notAFolder = programFolder->filePath(QStringLiteral("Orvisk"));
        QFile(notAFolder).open(QIODevice::WriteOnly);
        form = makeFormIn(notAFolder);
        form->show();
        form->close();
        form.reset();
        QCOMPARE(prompts->boxTexts(), QStringList{QDir::toNativeSeparators(notAFolder + QStringLiteral("/Orvisk.ini"))
                                                  + u" に書き込めません."_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);
    }

    void endClosesTheWindow()
    {
        QFETCH(QString, how);
        const auto form = makeForm();
        showAndWait(*form);
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        if (how == u"Button2") {
            QTest::mouseClick(control<QPushButton>(*form, "Button2"), Qt::LeftButton);
        } else if (how == u"end1") {
            control<QAction>(*form, "end1")->trigger();
        } else {
            QWidget *focus = control<QWidget>(*form, qPrintable(how));
            focus->setFocus();
            QCOMPARE(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, Qt::Key_Escape);
        }
        QVERIFY(!form->isVisible());
    }

    // Escape in an open drop-down list, menu or dialog closes that, never
    // the window, before any run and after one; the log says nothing of it.
    // The next Escape on the window is End again.
    void escapeClosesOnlyTheListMenuOrDialog_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("afterARun");
        for (const QString &opened : {u"model list"_qs, u"menu"_qs, u"dialog"_qs}) {
            QTest::newRow(qPrintable(opened)) << opened << false;
            QTest::newRow(qPrintable(opened + u", after a run"_qs)) << opened << true;
        }
    }

    void escapeClosesOnlyTheListMenuOrDialog()
    {
        QFETCH(QString, opened);
        QFETCH(bool, afterARun);
        const auto form = makeRunForm();
        showAndWait(*form);
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        prompts->modelAnswers.push_back(programFolder->filePath(QStringLiteral("yolo11n.pt")));
        control<QToolButton>(*form, "Button3")->click(); // the list holds it now
        if (afterARun) {
            choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {{20, 40, 60, 80, 0.9, 16}}));
            detect(*form);
            runTime += lateEscape; // no longer meant for the run
        }
        const QStringList log = logLines(*form);

        QMessageBox dialog(QMessageBox::NoIcon, QStringLiteral("Orvisk"), QStringLiteral("text"), QMessageBox::Ok,
                           form.get());
        if (opened == u"model list") {
            control<QComboBox>(*form, "ComboBox1")->showPopup();
        } else if (opened == u"menu") {
            form->menuBar()->setActiveAction(control<QMenu>(*form, "menu")->menuAction());
        } else {
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        }
        QWidget *shown = opened == u"dialog" ? &dialog : QApplication::activePopupWidget();
        QTRY_VERIFY(shown && shown->isVisible());
        QTest::keyClick(QApplication::focusWidget() && QApplication::focusWidget()->window() == shown
                            ? QApplication::focusWidget()
                            : shown,
                        Qt::Key_Escape);
        QTRY_VERIFY(!shown->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(logLines(*form), log);

        QTest::keyClick(control<QWidget>(*form, "Button1"), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    // An Escape pressed to cancel a run that has ended meanwhile arrives
    // just after its end: the window stays, the log says nothing of it. One
    // a second after the end is End again.
    void escapeJustAfterARunKeepsTheWindow()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {{20, 40, 60, 80, 0.9, 16}}));
        detect(*form);
        const QStringList log = logLines(*form);
        runTime += lateEscape - std::chrono::milliseconds(1);
        QTest::keyClick(control<QWidget>(*form, "Memo2"), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(logLines(*form), log);
        QVERIFY(prompts->boxes.isEmpty());

        runTime += std::chrono::milliseconds(1);
        QTest::keyClick(control<QWidget>(*form, "Memo2"), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void tabOrder()
    {
        const auto form = makeForm();
        showAndWait(*form);
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // btnDetect comes first but is disabled at start.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button1"));
        control<QPushButton>(*form, "btnDetect")->setEnabled(true);
        QStringList order;
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"Button2", "Edit1", "ComboBox1", "Button3", "ComboBox2", "Button4", "Memo2",
                                     "TrackBar1", "btnDetect", "Button1"}));
    }

    // Enlarging the window enlarges the picture area, and in height the log:
    // the panel keeps its width, the rows below the log keep their distance
    // from the panel's bottom. A window lower than the panel's design lets
    // the panel scroll.
    void resizingMovesThePictureAreaAndTheLog_data()
    {
        QTest::addColumn<QSize>("grow");
        QTest::addColumn<QRect>("image");
        QTest::addColumn<int>("logGrowth"); // also how far the rows below it move down
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("larger") << QSize(200, 100) << QRect(375, 32, 794, 797) << 100 << false;
        QTest::newRow("smaller") << QSize(-300, -200) << QRect(375, 32, 294, 497) << 0 << true;
        QTest::newRow("narrower than the panel") << QSize(-700, 0) << QRect(375, 32, 0, 697) << 0 << false;
    }

    void resizingMovesThePictureAreaAndTheLog()
    {
        QFETCH(QSize, grow);
        QFETCH(QRect, image);
        QFETCH(int, logGrowth);
        QFETCH(bool, scrolls);
        const auto form = makeForm();
        showAndWait(*form);
        form->resize(form->size() + grow);
        QTRY_COMPARE(form->centralWidget()->size(), QSize(1025, 786) + grow);
        QCOMPARE(control<QWidget>(*form, "Image1")->geometry(), image);
        auto *scroll = control<QScrollArea>(*form, "panelScroll");
        QCOMPARE(scroll->geometry(), QRect(0, 0, 361, 786 + grow.height()));
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
        const int panelHeight = std::max(786, 786 + grow.height());
        QCOMPARE(control<QWidget>(*form, "Panel1")->geometry(), QRect(0, 0, scroll->viewport()->width(), panelHeight));
        QCOMPARE(scroll->verticalScrollBar()->maximum(), panelHeight - scroll->viewport()->height());
        QCOMPARE(control<QWidget>(*form, "Memo2")->geometry(), QRect(31, 41, 314, 288 + logGrowth));
        QCOMPARE(control<QWidget>(*form, "SpeedButton1")->geometry(), QRect(270, 351 + logGrowth, 60, 22));
        QCOMPARE(control<QWidget>(*form, "Button2")->geometry(), QRect(270, 456 + logGrowth, 75, 25));
        QCOMPARE(control<QWidget>(*form, "ComboBox1")->geometry(), QRect(60, 566 + logGrowth, 240, 23));
        QCOMPARE(control<QWidget>(*form, "ComboBox2")->geometry(), QRect(60, 593 + logGrowth, 240, 23));
        QCOMPARE(control<QWidget>(*form, "Label2")->pos(), QPoint(23, 620 + logGrowth));
        QCOMPARE(control<QWidget>(*form, "Memo1")->geometry(), QRect(400, 112, 529, 369));
    }

    // On a screen lower and narrower than the window's design (1280 x 1024
    // at 150 %), the window opens whole on it, centred; the panel scrolls to
    // reach its lowest rows.
    void firstSizeFitsASmallScreen()
    {
        const auto form = makeForm();
        form->move(smallScreen()->geometry().topLeft()); // where it would open there
        showAndWait(*form);
        const QRect available = smallScreen()->availableGeometry();
        QCOMPARE(form->screen(), smallScreen());
        QVERIFY2(available.contains(form->frameGeometry()), qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                                                                           .arg(form->frameGeometry().width())
                                                                           .arg(form->frameGeometry().height())
                                                                           .arg(form->frameGeometry().x())
                                                                           .arg(form->frameGeometry().y())));
        const QPoint centred = centredPosition(available, form->frameGeometry().size());
        QVERIFY(qAbs(form->frameGeometry().x() - centred.x()) <= 1);
        QVERIFY(qAbs(form->frameGeometry().y() - centred.y()) <= 1);
        QVERIFY(available.contains(QRect(form->menuBar()->mapToGlobal(QPoint()), form->menuBar()->size())));

        auto *scroll = control<QScrollArea>(*form, "panelScroll");
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        auto *acknowledgements = control<QWidget>(*form, "Label2");
        scroll->ensureWidgetVisible(acknowledgements);
        const QRect shown(acknowledgements->mapTo(scroll->viewport(), QPoint()), acknowledgements->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    void shownCentred()
    {
        const auto form = makeForm();
        showAndWait(*form);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint expected = centredPosition(screen, form->frameGeometry().size());
        // Platforms differ in whether they place the frame or the client there.
        const int frame = (form->frameGeometry().width() - form->width()) / 2;
        const QPoint off = form->frameGeometry().topLeft() - expected;
        QVERIFY2(qAbs(off.x()) <= frame && qAbs(off.y()) <= frame,
                 qPrintable(QStringLiteral("%1, %2 off").arg(off.x()).arg(off.y())));
    }

    void logPaneAddsAndClears()
    {
        const auto form = makeForm(QLocale(QLocale::Finnish, QLocale::Finland));
        QCOMPARE(logLines(*form).first(), QString(greeting.first()).replace(u':', u'.'));
        form->AddLog(u"二行の\r\nメッセージ\nです"_qs);
        QCOMPARE(logLines(*form).mid(3), (QStringList{u"[09.05.03] 二行の"_qs, u"メッセージ"_qs, u"です"_qs}));

        QTest::mouseClick(control<QToolButton>(*form, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(logLines(*form), QStringList());
        form->AddLog(QStringLiteral("first"));
        QCOMPARE(logLines(*form), QStringList{"[09.05.03] first"});
    }

    // The time stamp of a line that goes on in Japanese is drawn in the same
    // glyphs as that of a line that goes on in Latin letters.
    void logLinesInOneFace()
    {
        const auto form = makeForm();
        form->AddLog(u"エラー: YOLO検出エラー: JSON の解析に失敗しました"_qs);
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        const QStringList lines = logLines(*form);
        const QString &japaneseFirst = lines.constLast();
        const QString &latinFirst = lines.constFirst();
        QVERIFY(latinFirst.contains(u"] YOLO物体"_qs));

        const auto families = [log](const QString &line, int from, int length) {
            QTextLayout layout(line, log->font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            QSet<QString> found;
            for (const QGlyphRun &run : layout.glyphRuns(from, length))
                found << run.rawFont().familyName();
            return found;
        };
        const QSet<QString> face{QFontInfo(designFont()).family()};
        QCOMPARE(families(japaneseFirst, 0, 10), face);
        QCOMPARE(families(latinFirst, 0, 10), face);
        QCOMPARE(families(japaneseFirst, 0, int(japaneseFirst.size())), face);
        QCOMPARE(families(latinFirst, 0, int(latinFirst.size())), face);
    }

    void newestLogLineInView()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        for (int i = 0; i < 200; ++i)
            form->AddLog(QStringLiteral("line %1").arg(i));
        form->AddLog(QString(500, u'w')); // longer than the pane is wide
        QCOMPARE(log->document()->blockCount(), 204);
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
        QVERIFY(log->horizontalScrollBar()->maximum() > 0); // reached by scrolling
        QCOMPARE(log->horizontalScrollBar()->value(), 0);
        const QRect newest = log->cursorRect(log->textCursor());
        QVERIFY(log->viewport()->rect().contains(newest));
    }

    void pictureDialogFilterAndStart()
    {
        const auto form = makeForm();
        control<QPushButton>(*form, "Button1")->click(); // cancelled
        QCOMPARE(prompts->pictureDialogs.size(), 1);
        const Prompts::PictureDialog &dialog = prompts->pictureDialogs.first();
        // The one string of the description-and-pattern form, its 26 texts joined by "|".
        QStringList texts;
        for (const Prompts::NameFilter &filter : dialog.filters)
            texts << filter.description << filter.patterns;
        QCOMPARE(texts.size(), 26);
        QCOMPARE(texts.join(u'|'), expectedFilter);
        QCOMPARE(dialog.filterIndex, 1);
        QCOMPARE(dialog.initialFile, pictures->path()); // the user's pictures folder
        // Cancelling before any choice changes nothing.
        QVERIFY(!control<QPushButton>(*form, "btnDetect")->isEnabled());
        QCOMPARE(form->picturePath(), QString());
        QVERIFY(control<PictureArea>(*form, "Image1")->picture().isNull());
        QVERIFY(prompts->boxes.isEmpty());
    }

    // The picture dialog opens at the picture chosen last; at a later start
    // in that picture's folder, kept in the settings file; else in the
    // user's pictures folder. After a choice the current folder is the
    // program's again.
    void pictureDialogOpensWhereThePicturesAre()
    {
        auto form = makeForm();
        const QString settings = programFolder->filePath(QStringLiteral("Orvisk.ini"));
        form.reset(); // closed before any choice: nothing of the picture kept
        QCOMPARE(readPictureFolder(settings), QString());
        QVERIFY(!fileContent(settings).contains("[picture]"));

        form = makeFormIn(programFolder->path());
        const FixtureFolder elsewhere;
        const QString cat = elsewhere.save(QStringLiteral("cat.png"), filled(8, 8, qRgb(0, 128, 255)), "PNG");
        prompts->pictureAnswers = {cat, std::nullopt};
        control<QPushButton>(*form, "Button1")->click();
        waitForThePicture(*form);
        QCOMPARE(QDir::currentPath(), QDir(programFolder->path()).canonicalPath());
        control<QPushButton>(*form, "Button1")->click(); // cancelled
        QCOMPARE(prompts->pictureDialogs.size(), 2);
        QCOMPARE(prompts->pictureDialogs[0].initialFile, pictures->path());
        QCOMPARE(prompts->pictureDialogs[1].initialFile, cat);
        form.reset();
        QCOMPARE(readPictureFolder(settings), elsewhere.path());

        form = makeFormIn(programFolder->path());
        control<QPushButton>(*form, "Button1")->click();
        QCOMPARE(prompts->pictureDialogs.last().initialFile, elsewhere.path());
        form.reset();

        // A folder that is gone: the user's pictures folder again.
        FixtureFolder::writeFile(settings, "[picture]\nfolder=" + elsewhere.filePath(u"gone"_qs).toUtf8() + '\n');
        form = makeFormIn(programFolder->path());
        control<QPushButton>(*form, "Button1")->click();
        QCOMPARE(prompts->pictureDialogs.last().initialFile, pictures->path());
    }

    void choosingAPictureShowsItAndEnablesDetect_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "cat.png" << QByteArray("PNG");
        QTest::newRow("PNG in capitals") << "CAT.PNG" << QByteArray("PNG");
        QTest::newRow("JPEG in mixed case") << "dog.JpEg" << QByteArray("JPEG");
        QTest::newRow("BMP in capitals") << "bird.BMP" << QByteArray("BMP");
        QTest::newRow("ico") << "icon.ico" << QByteArray("ICO");
        QTest::newRow("TIF in capitals") << "scan.TIF" << QByteArray("TIFF");
        QTest::newRow("WebP") << "bird.webp" << QByteArray("WEBP");
    }

    void choosingAPictureShowsItAndEnablesDetect()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        const auto form = makeForm();
        const QString path = picturePath(name, filled(48, 24, qRgb(0, 128, 255)), format.constData());
        // The dialog may leave the current directory in the picture's folder.
        QDir::setCurrent(pictures->path());
        choosePicture(*form, path);
        QCOMPARE(prompts->boxTexts(), QStringList());
        QCOMPARE(form->picturePath(), path);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        const Picture &picture = control<PictureArea>(*form, "Image1")->picture();
        QCOMPARE(picture.image.size(), QSize(48, 24));
        QVERIFY(near(picture.image.pixel(10, 10), qRgb(0, 128, 255)));
        QCOMPARE(QDir::currentPath(), QDir(programFolder->path()).canonicalPath());
        // The next dialog opens on the accepted file.
        control<QPushButton>(*form, "Button1")->click();
        QCOMPARE(prompts->pictureDialogs.last().initialFile, path);
        QCOMPARE(form->picturePath(), path); // cancelled: kept
    }

    void failedPictureKeepsThePreviousOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown gif") << "cat.gif" << u"画像のファイル拡張子 (.gif) が不明です."_qs;
        QTest::newRow("typed name that does not exist") << "missing.png" << u"画像ファイル %1 を開けません."_qs;
        QTest::newRow("content that does not decode")
            << "broken.jpg" << u"画像ファイル %1 を JPEG 画像として読み込めません (Unable to read image data)"_qs;
        QTest::newRow("a named pipe") << "pipe.png" << u"画像ファイル %1 を開けません."_qs;
        QTest::newRow("20000 x 20000 in a small file")
            << "bomb.jpg"
            << QStringLiteral("画像が大きすぎます: 20000 × 20000 ピクセル (展開すると 1526 MB、上限は %1 MB)")
                   .arg(largestPictureBytes() >> 20);
    }

    void failedPictureKeepsThePreviousOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const auto form = makeForm();
        const QString first = picturePath(QStringLiteral("first.png"), filled(30, 20, qRgb(200, 0, 0)), "PNG");
        choosePicture(*form, first);
        const QImage shown = control<PictureArea>(*form, "Image1")->picture().image;
        QCOMPARE(shown.size(), QSize(30, 20));

        pictures->write(QStringLiteral("broken.jpg"), "\xFF\xD8 not really a JPEG");
        QCOMPARE(::mkfifo(QFile::encodeName(pictures->filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
        pictures->write(QStringLiteral("bomb.jpg"), flatJpeg({20000, 20000}, {128, 128, 128}, true));
        QDir::setCurrent(pictures->path());
        const QString path = pictures->filePath(name);
        choosePicture(*form, path);

        if (message.contains(u'%'))
            message = message.arg(QDir::toNativeSeparators(path));
        QCOMPARE(prompts->boxTexts(), QStringList{message});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);
        QCOMPARE(prompts->boxes.first().caption, QStringLiteral("tst_mainwindow"));
        QCOMPARE(form->picturePath(), path);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image, shown);
        // The rest of the command was skipped: the directory was not reset.
        QCOMPARE(QDir::currentPath(), QDir(pictures->path()).canonicalPath());
        // And the window goes on.
        choosePicture(*form, first);
        QCOMPARE(prompts->boxes.size(), 1);
        QCOMPARE(QDir::currentPath(), QDir(programFolder->path()).canonicalPath());
    }

    void unknownExtensionStillEnablesDetectOnAFreshWindow()
    {
        const auto form = makeForm();
        choosePicture(*form, pictures->filePath(QStringLiteral("cat.gif")));
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QVERIFY(control<PictureArea>(*form, "Image1")->picture().isNull());
        QCOMPARE(prompts->boxTexts(), QStringList{u"画像のファイル拡張子 (.gif) が不明です."_qs});
    }

    // Right click or the Menu key; the entries that cannot act are disabled.
    void pictureMenuEnablesWhatCanAct()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        const QStringList noResults{"|", u"-結果を保存..."_qs, u"-結果をコピー"_qs};
        QCOMPARE(
            pictureMenu(*area, QContextMenuEvent::Mouse),
            (QStringList{u"-画像を保存..."_qs, u"-画像をコピー"_qs, u"-実寸表示 (100%)"_qs, u"-ウィンドウに合わせる"_qs}
             + noResults));

        choosePicture(*form, picturePath(QStringLiteral("cat.png"), filled(1200, 900, qRgb(0, 128, 255)), "PNG"));
        const QStringList fitted =
            QStringList{u"+画像を保存..."_qs, u"+画像をコピー"_qs, u"+実寸表示 (100%)"_qs, u"-ウィンドウに合わせる"_qs}
            + noResults;
        QCOMPARE(pictureMenu(*area, QContextMenuEvent::Mouse), fitted);
        QCOMPARE(pictureMenu(*area, QContextMenuEvent::Keyboard), fitted);

        control<QAction>(*form, "actualSize1")->trigger();
        QVERIFY(!area->isFitted());
        QCOMPARE(area->zoom().scale, 1.0);
        QCOMPARE(
            pictureMenu(*area, QContextMenuEvent::Keyboard),
            (QStringList{u"+画像を保存..."_qs, u"+画像をコピー"_qs, u"-実寸表示 (100%)"_qs, u"+ウィンドウに合わせる"_qs}
             + noResults));
        control<QAction>(*form, "fitToWindow1")->trigger();
        QVERIFY(area->isFitted());
        QCOMPARE(pictureMenu(*area, QContextMenuEvent::Mouse), fitted);
        // A new picture is shown fitted.
        control<QAction>(*form, "actualSize1")->trigger();
        choosePicture(*form, picturePath(QStringLiteral("dog.png"), filled(300, 200, qRgb(0, 0, 0)), "PNG"));
        QVERIFY(area->isFitted());
        QVERIFY(prompts->boxes.isEmpty());
    }

    void pictureSavedThroughTheMenu()
    {
        const auto form = makeForm();
        QVERIFY(QDir(pictures->path()).mkdir(u"写真 フォルダ"_qs));
        const QImage original = filled(64, 48, qRgb(10, 200, 30));
        const QString path = picturePath(u"写真 フォルダ/猫 1.png"_qs, original, "PNG");
        choosePicture(*form, path);
        auto *save = control<QAction>(*form, "savePicture1");

        save->trigger(); // cancelled
        QCOMPARE(prompts->saveDialogs.size(), 1);
        const Prompts::PictureDialog &dialog = prompts->saveDialogs.first();
        QCOMPARE(dialog.caption, u"名前を付けて保存"_qs);
        QCOMPARE(dialog.filters, savedPictureFilters());
        QCOMPARE(dialog.filterIndex, 1);
        const QString offered = pictures->filePath(u"写真 フォルダ/猫 1_detected.png"_qs);
        QCOMPARE(dialog.initialFile, offered);
        QVERIFY(!QFileInfo::exists(offered));

        prompts->saveAnswers.push_back(offered);
        save->trigger();
        QCOMPARE(QImage(offered).convertToFormat(QImage::Format_RGB32),
                 control<PictureArea>(*form, "Image1")->picture().image.convertToFormat(QImage::Format_RGB32));

        // A failure is one message through the default error box.
        prompts->saveAnswers.push_back(QStringLiteral("/sys/orvisk-result.png"));
        save->trigger();
        QCOMPARE(prompts->boxTexts(),
                 QStringList{u"画像ファイル /sys/orvisk-result.png を保存できません (Permission denied)"_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);
        QCOMPARE(prompts->boxes.first().caption, QStringLiteral("tst_mainwindow"));
    }

    // Ctrl+C copies the picture where the picture area has the focus, which a
    // click gives it; in the log and the text field it copies their text.
    void copyFollowsTheFocus()
    {
        const auto form = makeForm();
        showAndWait(*form);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        auto *area = control<PictureArea>(*form, "Image1");
        QTest::mouseClick(area, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), area);
        QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier); // no picture yet
        QCOMPARE(clipboard->text(), QStringLiteral("before"));

        const QImage original = filled(80, 60, qRgb(200, 40, 40));
        choosePicture(*form, picturePath(QStringLiteral("red.png"), original, "PNG"));
        QTest::mouseClick(area, Qt::LeftButton);
        QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), original);

        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        log->setFocus();
        log->selectAll();
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), logLines(*form).join(u'\n'));
        QVERIFY(clipboard->image().isNull());

        auto *field = control<QLineEdit>(*form, "Edit1");
        field->setText(QStringLiteral("/opt/modules"));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("/opt/modules"));

        control<QAction>(*form, "copyPicture1")->trigger();
        QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), original);
        // What another program pastes: the picture as a PNG file, and only that.
        QCOMPARE(clipboard->mimeData()->formats(), QStringList{QStringLiteral("image/png")});
        QCOMPARE(QImage::fromData(clipboard->mimeData()->data(QStringLiteral("image/png")), "PNG")
                     .convertToFormat(QImage::Format_RGB32),
                 original);
    }

    // One file dropped on the window is the Picture command's file: the same
    // checks and messages, then the picture shown and the folder reset.
    void droppedFileTakenAsThePictureCommandTakesIt_data()
    {
        QTest::addColumn<QStringList>("names"); // in the pictures' folder
        QTest::addColumn<QString>("message");   // empty: the picture shown
        QTest::newRow("a picture") << QStringList{"cat.png"} << QString();
        QTest::newRow("unknown extension") << QStringList{"cat.gif"} << u"画像のファイル拡張子 (.gif) が不明です."_qs;
        QTest::newRow("missing file") << QStringList{"missing.png"} << u"画像ファイル %1 を開けません."_qs;
    }

    void droppedFileTakenAsThePictureCommandTakesIt()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        const auto form = makeForm();
        picturePath(QStringLiteral("cat.png"), filled(48, 24, qRgb(0, 128, 255)), "PNG");
        pictures->write(QStringLiteral("cat.gif"), "GIF89a");
        QDir::setCurrent(pictures->path());
        const QString path = pictures->filePath(names.constFirst());
        // As a real drag brings it: the bytes of its URI list, decoded afresh
        // at every look, here naming this machine as a terminal's link does.
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file://" + QUrl::toAce(QSysInfo::machineHostName())
                                                          + QUrl::fromLocalFile(path).toEncoded().sliced(7) + "\r\n");
        QVERIFY(dropOn(*form, data));
        waitForThePicture(*form);

        QCOMPARE(form->picturePath(), path);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        const Picture &shown = control<PictureArea>(*form, "Image1")->picture();
        if (message.isEmpty()) {
            QCOMPARE(prompts->boxTexts(), QStringList());
            QCOMPARE(shown.image.size(), QSize(48, 24));
            QCOMPARE(QDir::currentPath(), QDir(programFolder->path()).canonicalPath());
        } else {
            QCOMPARE(prompts->boxTexts(), QStringList{message.contains(u'%') ? message.arg(path) : message});
            QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);
            QVERIFY(shown.isNull());
            QCOMPARE(QDir::currentPath(), QDir(pictures->path()).canonicalPath());
        }
        // The Picture command says the same of the same file.
        const QStringList dropped = prompts->boxTexts();
        choosePicture(*form, path);
        QCOMPARE(prompts->boxTexts(), dropped + dropped);
    }

    // Page Down and Alt+Right show the next picture of the folder, Page Up
    // and Alt+Left the previous one, in a file manager's order; each step is
    // the Picture command on that file, and nothing wraps at either end.
    void picturesOfTheFolderSteppedThrough()
    {
        const auto form = makeForm();
        showAndWait(*form);
        const QString second = picturePath(QStringLiteral("IMG_2.png"), filled(20, 10, qRgb(0, 0, 200)), "PNG");
        const QString first = picturePath(QStringLiteral("IMG_1.png"), filled(10, 10, qRgb(200, 0, 0)), "PNG");
        const QString tenth = picturePath(QStringLiteral("IMG_10.png"), filled(30, 10, qRgb(0, 200, 0)), "PNG");
        const QString broken = pictures->write(QStringLiteral("IMG_3.png"), "not a picture");
        pictures->write(QStringLiteral("IMG_4.txt"), "notes");
        const auto *area = control<PictureArea>(*form, "Image1");

        QTest::keyClick(form.get(), Qt::Key_PageDown); // no picture yet: nothing
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), QString());
        QCOMPARE(form->windowTitle(), u"Orvisk"_qs);
        choosePicture(*form, second);
        // The caption names the picture shown and where it lies in its folder.
        QCOMPARE(form->windowTitle(), u"IMG_2.png (2 / 4) - Orvisk"_qs);
        QTest::keyClick(form.get(), Qt::Key_PageDown);
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), broken);
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"3 / 4"_qs);
        // The Picture command's box for a file that does not decode, with
        // the application's title; the picture shown and its caption stay.
        QCOMPARE(prompts->boxes.size(), 1);
        QVERIFY2(prompts->boxTexts().constFirst().startsWith(
                     QStringLiteral("画像ファイル %1 を PNG 画像として読み込めません (").arg(broken)),
                 qPrintable(prompts->boxTexts().constFirst()));
        QCOMPARE(prompts->boxes.constFirst().caption, u"tst_mainwindow"_qs);
        QCOMPARE(area->picture().image.size(), QSize(20, 10));
        QCOMPARE(form->windowTitle(), u"IMG_2.png (2 / 4) - Orvisk"_qs);
        QTest::keyClick(form.get(), Qt::Key_Right, Qt::AltModifier);
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), tenth);
        QCOMPARE(area->picture().image.size(), QSize(30, 10));
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"4 / 4"_qs);
        QCOMPARE(form->windowTitle(), u"IMG_10.png (4 / 4) - Orvisk"_qs);
        QTest::keyClick(form.get(), Qt::Key_PageDown); // the last: it stays
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), tenth);
        QTest::keyClick(form.get(), Qt::Key_PageUp);
        waitForThePicture(*form);
        QTest::keyClick(form.get(), Qt::Key_Left, Qt::AltModifier);
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), second);
        QTest::keyClick(form.get(), Qt::Key_PageUp);
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), first);
        QCOMPARE(area->picture().image.size(), QSize(10, 10));
        QVERIFY(control<QLabel>(*form, "lblPosition")->isVisible());
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"1 / 4"_qs);
        QTest::keyClick(form.get(), Qt::Key_PageUp); // the first: it stays
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), first);
        QCOMPARE(QDir::currentPath(), QDir(programFolder->path()).canonicalPath());
        QCOMPARE(prompts->boxes.size(), 2); // IMG_3.png again on the way back
    }

    void dropsOfNoneOrSeveralFilesIgnored_data()
    {
        QTest::addColumn<QByteArray>("uriList"); // $D: the pictures' folder
        QTest::addColumn<QString>("text");
        QTest::newRow("two files") << QByteArray("file://$D/cat.png\r\nfile://$D/dog.png\r\n") << QString();
        QTest::newRow("a folder") << QByteArray("file://$D\r\n") << QString();
        QTest::newRow("another host") << QByteArray("file://elsewhere.example$D/cat.png\r\n") << QString();
        QTest::newRow("a web address") << QByteArray("https://example.org/cat.png\r\n") << QString();
        QTest::newRow("text") << QByteArray() << QStringLiteral("cat.png");
    }

    void dropsOfNoneOrSeveralFilesIgnored()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(QString, text);
        const auto form = makeForm();
        const QString first = picturePath(QStringLiteral("first.png"), filled(30, 20, qRgb(200, 0, 0)), "PNG");
        picturePath(QStringLiteral("cat.png"), filled(48, 24, qRgb(0, 128, 255)), "PNG");
        picturePath(QStringLiteral("dog.png"), filled(48, 24, qRgb(0, 0, 0)), "PNG");
        choosePicture(*form, first);
        QMimeData data;
        if (!uriList.isEmpty())
            data.setData(QStringLiteral("text/uri-list"),
                         uriList.replace("$D", QUrl::fromLocalFile(pictures->path()).toEncoded().sliced(7)));
        if (!text.isEmpty())
            data.setText(text);
        QVERIFY(!dropOn(*form, data));
        QCOMPARE(form->picturePath(), first);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image.size(), QSize(30, 20));
        QVERIFY(prompts->boxes.isEmpty());
    }

    void displayFollowsWindowAndPicture()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        const QImage original = filled(300, 100, qRgb(0, 160, 0));
        choosePicture(*form, picturePath(QStringLiteral("wide.png"), original, "PNG"));
        QCOMPARE(area->pictureRect(), QRect(0, 249, 594, 198));

        form->resize(form->size() + QSize(206, 0));
        QTRY_COMPARE(area->width(), 800);
        QCOMPARE(area->pictureRect(), QRect(0, 215, 800, 266));
        // On screen: picture inside its rectangle, background around it.
        const QImage screen = area->grab().toImage();
        QVERIFY(near(screen.pixel(400, 216), qRgb(0, 160, 0)));
        QVERIFY(near(screen.pixel(400, 479), qRgb(0, 160, 0)));
        QVERIFY(!near(screen.pixel(400, 213), qRgb(0, 160, 0)));
        QVERIFY(!near(screen.pixel(400, 482), qRgb(0, 160, 0)));
        QCOMPARE(area->picture().image.convertToFormat(original.format()), original); // pixels untouched

        choosePicture(*form, picturePath(QStringLiteral("tall.png"), filled(100, 400, qRgb(0, 0, 0)), "PNG"));
        QCOMPARE(area->pictureRect(), QRect(313, 0, 174, 697));
    }

    void uprightPhotograph()
    {
        const auto form = makeForm();
        showAndWait(*form);
        const QString path = pictures->write(QStringLiteral("phone.jpg"), jpegWithOrientation(redLeftBlueRight(), 6));
        choosePicture(*form, path);
        auto *area = control<PictureArea>(*form, "Image1");
        QCOMPARE(area->picture().image.size(), QSize(20, 40));
        // Red above blue on screen, as the camera saw it.
        const QRect shown = area->pictureRect();
        QCOMPARE(shown.size(), QSize(348, 697));
        const QImage screen = area->grab().toImage();
        QVERIFY(near(screen.pixel(shown.center().x(), shown.top() + 100), qRgb(255, 0, 0)));
        QVERIFY(near(screen.pixel(shown.center().x(), shown.bottom() - 100), qRgb(0, 0, 255)));
    }

    // A photograph the area shows at less than half its size is decoded at
    // the size shown, upright; a smaller one, a PNG or a metafile whole.
    // Saved and copied, each is its whole picture, the bytes saved those of
    // the picture decoded whole.
    void shownFromAReducedDecodeSavedWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");    // the picture's own, upright
        QTest::addColumn<QSize>("raster");  // what the area holds at first
        QTest::addColumn<bool>("redAbove"); // else red left of blue
        const QImage wide = redLeftBlueRight().scaled(2400, 1200);
        const auto encoded = [](const QImage &image, const char *format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        QTest::newRow("large JPEG") << "wide.jpg" << encoded(wide, "JPEG") << QSize(2400, 1200) << QSize(594, 297)
                                    << false;
        QTest::newRow("JPEG turned by its tag")
            << "phone.jpg" << jpegWithOrientation(wide, 6) << QSize(1200, 2400) << QSize(348, 697) << true;
        QTest::newRow("small JPEG") << "small.jpg" << encoded(wide.scaled(1000, 500), "JPEG") << QSize(1000, 500)
                                    << QSize(1000, 500) << false;
        QTest::newRow("large PNG") << "wide.png" << encoded(wide, "PNG") << QSize(2400, 1200) << QSize(2400, 1200)
                                   << false;
        QFile metafile(testpaths::metafileSamples() + QStringLiteral("/sink.emf"));
        QVERIFY(metafile.open(QIODevice::ReadOnly));
        const QByteArray plan = metafile.readAll();
        const QSize planSize = renderMetafile(plan).size();
        QTest::newRow("metafile") << "plan.emf" << plan << planSize << planSize << false;
    }

    void shownFromAReducedDecodeSavedWhole()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QFETCH(QSize, raster);
        QFETCH(bool, redAbove);
        const auto form = makeForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        const QString path = pictures->write(name, content);
        choosePicture(*form, path);
        QCOMPARE(area->pictureSize(), size);
        QCOMPARE(area->picture().image.size(), raster);
        if (name != u"plan.emf") {
            const QRect shown = area->pictureRect();
            const QImage screen = area->grab().toImage();
            const QPoint red = redAbove ? QPoint(shown.center().x(), shown.top() + shown.height() / 4)
                                        : QPoint(shown.left() + shown.width() / 4, shown.center().y());
            const QPoint blue = redAbove ? QPoint(shown.center().x(), shown.bottom() - shown.height() / 4)
                                         : QPoint(shown.right() - shown.width() / 4, shown.center().y());
            QVERIFY(near(screen.pixel(red), qRgb(255, 0, 0)));
            QVERIFY(near(screen.pixel(blue), qRgb(0, 0, 255)));
        }

        // What saving the picture decoded whole writes.
        const Picture whole = loadPicture(path);
        const QString expected = pictures->filePath(QStringLiteral("expected.png"));
        savePicture(whole.image, expected);
        const QString saved = pictures->filePath(QStringLiteral("saved.png"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(saved), 60000);
        QCOMPARE(fileContent(saved), fileContent(expected));
        control<QAction>(*form, "copyPicture1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 whole.image.convertToFormat(QImage::Format_RGB32));
        // The whole picture came for the save and stays on screen.
        QVERIFY(area->holdsWholePicture());
        QCOMPARE(area->picture().image, whole.image);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // Looked at closer than the reduced copy's detail (100% here), the area
    // is given the whole picture, the view staying where it is.
    void closerLookBringsTheWholePicture()
    {
        const auto form = makeForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        const QImage wide = redLeftBlueRight().scaled(2400, 1200);
        const QString path = pictures->save(QStringLiteral("wide.jpg"), wide, "JPEG");
        choosePicture(*form, path);
        QVERIFY(!area->holdsWholePicture());
        control<QAction>(*form, "actualSize1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(area->holdsWholePicture(), 60000);
        QCOMPARE(area->picture().image, loadPicture(path).image);
        QCOMPARE(area->zoom().scale, 1.0);
        QVERIFY(!area->isFitted());
        QCOMPARE(decodedPictures, 1);
    }

    // A picture chosen while the one before is still being decoded is the
    // one shown: what the first decode brings, picture or failure, is dropped.
    void laterChoiceWinsOverAnEarlierDecode_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("the first decodes") << false;
        QTest::newRow("the first fails") << true;
    }

    void laterChoiceWinsOverAnEarlierDecode()
    {
        QFETCH(bool, firstFails);
        const auto form = makeForm();
        const QString first = firstFails
                                  ? pictures->write(QStringLiteral("first.png"), "not a picture")
                                  : picturePath(QStringLiteral("first.png"), filled(30, 20, qRgb(200, 0, 0)), "PNG");
        const QString second = picturePath(QStringLiteral("second.png"), filled(40, 10, qRgb(0, 0, 200)), "PNG");
        decodeGate.hold(QStringLiteral("first.png"));
        prompts->pictureAnswers.push_back(first);
        control<QPushButton>(*form, "Button1")->click();
        QTRY_COMPARE_WITH_TIMEOUT(decodeGate.waiting(), 1, 60000);
        QVERIFY(form->pictureLoading()); // and the window goes on meanwhile
        choosePicture(*form, second);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image.size(), QSize(40, 10));
        decodeGate.release();
        PictureLoader &loader = detectors.back()->pictures();
        QTRY_VERIFY_WITH_TIMEOUT(loader.idle(), 60000);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(form->picturePath(), second);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image.size(), QSize(40, 10));
        QCOMPARE(prompts->boxTexts(), QStringList());
    }

    // While a picture is shown, its neighbours in the folder are decoded
    // for the screen, so that a step shows the one decoded then; at most
    // those two are kept beside it.
    void neighboursDecodedAhead()
    {
        const auto form = makeForm();
        showAndWait(*form);
        QStringList paths;
        for (int i = 1; i <= 5; ++i)
            paths << pictures->save(QStringLiteral("IMG_%1.jpg").arg(i), redLeftBlueRight().scaled(2400, 1200), "JPEG");
        auto *area = control<PictureArea>(*form, "Image1");
        PictureSource &source = detectors.back()->pictures().source();
        choosePicture(*form, paths[1]);
        QTRY_VERIFY_WITH_TIMEOUT(
            source.keptForScreen(paths[0], area->screen()) && source.keptForScreen(paths[2], area->screen()), 60000);
        QCOMPARE(source.keptForScreenCount(), 3);

        const qint64 ahead = source.keptForScreen(paths[2], area->screen())->picture.image.cacheKey();
        QTest::keyClick(form.get(), Qt::Key_PageDown);
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), paths[2]);
        QCOMPARE(area->picture().image.cacheKey(), ahead);
        QTRY_VERIFY_WITH_TIMEOUT(source.keptForScreen(paths[3], area->screen()), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(detectors.back()->pictures().idle(), 60000);
        QCOMPARE(source.keptForScreenCount(), 3);
        QVERIFY(!source.keptForScreen(paths[0], area->screen()));
        QCOMPARE(decodedPictures, 0); // none of them whole
    }

    // A run on a photograph shown from its reduced copy draws on the whole
    // picture, decoded for the run.
    void runOnAReducedPictureDrawsOnTheWhole()
    {
        const auto form = makeRunForm();
        const QString path = pictures->save(QStringLiteral("street.jpg"), greyImage({2400, 1800}), "JPEG");
        see(path, {{400, 600, 1200, 1300, 0.9, 0}});
        choosePicture(*form, path);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().image.size(), QSize(594, 445));
        detect(*form);
        QCOMPARE(shown(*form).size(), QSize(2400, 1800));
        QCOMPARE(shown(*form).pixel(800, 600), outlineColour);
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 1);
        QCOMPARE(decodedPictures, 1);
    }

    void thresholdLabelAndVariable_data()
    {
        // clang-format off
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("received");
        QTest::newRow("25") << 25 << "0.25" << "0.25";
        QTest::newRow("30") << 30 << "0.3" << "0.3";
        QTest::newRow("0") << 0 << "0" << "0.0";
        QTest::newRow("100") << 100 << "1" << "1.0";
        QTest::newRow("7") << 7 << "0.07" << "0.07";
        QTest::newRow("99") << 99 << "0.99" << "0.99";
        // clang-format on
    }

    void thresholdLabelAndVariable()
    {
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QString, received);
        const auto form = makeForm();
        auto *slider = control<QSlider>(*form, "TrackBar1");
        slider->setValue(position == 25 ? 26 : 25);
        slider->setValue(position);
        QCOMPARE(control<QLabel>(*form, "lblConfidence")->text(), label);
        QCOMPARE(seenByTheScript(*form), received);
    }

    // From 25, one step each way, and the ends of the range: 0 to 100.
    void thresholdFollowsTheKeyboard_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("received");
        QTest::newRow("Right") << Qt::Key_Right << "0.26"
                               << "0.26";
        QTest::newRow("Left") << Qt::Key_Left << "0.24"
                              << "0.24";
        QTest::newRow("Home") << Qt::Key_Home << "0"
                              << "0.0";
        QTest::newRow("End") << Qt::Key_End << "1"
                             << "1.0";
    }

    void thresholdFollowsTheKeyboard()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QString, label);
        QFETCH(QString, received);
        const auto form = makeForm();
        showAndWait(*form);
        auto *slider = control<QSlider>(*form, "TrackBar1");
        slider->setFocus();
        QTest::keyClick(slider, key);
        QCOMPARE(control<QLabel>(*form, "lblConfidence")->text(), label);
        QCOMPARE(seenByTheScript(*form), received);
    }

    void commaLocaleLabelWhileScriptGetsTheNumber()
    {
        const auto form = makeForm(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(control<QLabel>(*form, "lblConfidence")->text(), QStringLiteral("0,25"));
        QCOMPARE(seenByTheScript(*form), QStringLiteral("0.25"));
        QCOMPARE(
            seenByTheScript(*form, QStringLiteral("type(threshold.value).__name__ + ' ' + str(threshold.value * 4)")),
            QStringLiteral("float 1.0"));
        control<QSlider>(*form, "TrackBar1")->setValue(30);
        QCOMPARE(control<QLabel>(*form, "lblConfidence")->text(), QStringLiteral("0,3"));
        QCOMPARE(seenByTheScript(*form), QStringLiteral("0.3"));
    }

    void withoutAPictureOnlyTheBox()
    {
        const auto form = makeRunForm();
        control<QAction>(*form, "execute1")->trigger();
        QCOMPARE(prompts->boxTexts(), QStringList{u"まず画像を選択してください"_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::None);
        QCOMPARE(prompts->boxes.first().caption, QStringLiteral("tst_mainwindow"));
        QCOMPARE(logLines(*form), greeting);

        // A chosen picture that has gone since counts as none.
        const QString path = pictureWith(QStringLiteral("gone.png"), {});
        choosePicture(*form, path);
        QFile::remove(path);
        detect(*form);
        QCOMPARE(prompts->boxTexts().size(), 2);
        QCOMPARE(logLines(*form), greeting);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    void thresholdComesFromTheSlider()
    {
        const auto form = makeRunForm();
        choosePicture(*form, pictureWith(QStringLiteral("faint.png"), {{10, 30, 50, 70, 0.2, 2}}));
        detect(*form);
        QCOMPARE(runLog(*form).value(1), u"[09:05:03] 0個のオブジェクトを検出しました"_qs);
        control<QSlider>(*form, "TrackBar1")->setValue(15);
        detect(*form);
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] car (信頼度: 20.00%) - 座標: (10, 30, 50, 70)"_qs}));
    }

    // The first run of a session takes seconds: the program shows that it
    // works, from the click to the run's end, whichever way the run ends.
    void busyWhileTheScriptRuns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("boxes");

        QTest::newRow("success") << QString() << 0;
        QTest::newRow("output that does not parse") << QStringLiteral("input()\nprint('not json')") << 1;
        QTest::newRow("a Python exception") << QStringLiteral("input()\nraise ValueError('boom')") << 1;
    }

    void busyWhileTheScriptRuns()
    {
        QFETCH(QString, script);
        QFETCH(int, boxes);

        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("busy.png"), {});
        writeSeen(path, QJsonObject{{"ask", true}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        if (!script.isEmpty())
            control<QPlainTextEdit>(*form, "Memo1")->setPlainText(script);
        auto *button = control<QPushButton>(*form, "btnDetect");
        PaintCounter buttonPaints(button);

        // The script asks a question on its way: what the user sees then.
        QList<std::optional<Qt::CursorShape>> pointers;
        QStringList logThen;
        bool enabledThen = true;
        bool menuItemThen = false;
        bool modelRowThen = true;
        int paintsThen = 0;
        const auto seen = [&] {
            const QCursor *pointer = QGuiApplication::overrideCursor();
            pointers.append(pointer ? std::optional(pointer->shape()) : std::nullopt);
            if (pointers.size() == 1) {
                logThen = runLog(*form);
                enabledThen = button->isEnabled();
                menuItemThen = control<QAction>(*form, "execute1")->isEnabled();
                modelRowThen = control<QWidget>(*form, "ComboBox1")->isEnabled()
                               || control<QWidget>(*form, "Button3")->isEnabled();
                // The question may come before the window's next paint (a
                // paint is a low-priority event): the disabled button must
                // be painted while the script waits, as the box's own loop
                // would paint it.
                [[maybe_unused]] const bool painted = QTest::qWaitFor([&] { return buttonPaints.count > 0; }, 10000);
                paintsThen = buttonPaints.count;
            }
        };
        hostPrompts->onPrompt = seen;
        prompts->onPrompt = seen;
        hostPrompts->questions.clear();
        buttonPaints.count = 0;
        detect(*form);
        hostPrompts->onPrompt = nullptr;

        QCOMPARE(hostPrompts->questions, QStringList{"Query from Python|Enter text"});
        QCOMPARE(pointers.value(0), std::optional(Qt::WaitCursor));
        QCOMPARE(logThen, QStringList{u"[09:05:03] YOLO検出を開始..."_qs});
        QVERIFY(!enabledThen);
        QVERIFY(!menuItemThen); // no second run from the menu either
        QVERIFY(!modelRowThen);
        QVERIFY2(paintsThen > 0, "the disabled button was not painted while the script ran");
        // The error box comes with the ordinary pointer, and the run leaves it so.
        QCOMPARE(prompts->boxes.size(), boxes);
        for (qsizetype i = 1; i < pointers.size(); ++i)
            QCOMPARE(pointers[i], std::nullopt);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(button->isEnabled());
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
        QVERIFY(control<QWidget>(*form, "ComboBox1")->isEnabled());
        QVERIFY(control<QWidget>(*form, "Button3")->isEnabled());
    }

    // The package works for a while: the window keeps handling its events,
    // shows how long the run has gone on and what the package printed last,
    // and refuses whatever could start another run or change this one.
    void longRunKeepsTheWindowLiving()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("long.png"), {});
        writeSeen(path, QJsonObject{{"work", 1.6}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        auto *edit = control<QLineEdit>(*form, "Edit1");
        auto *status = control<QLabel>(*form, "lblStatus");
        auto *cancel = control<QPushButton>(*form, "btnCancel");
        const QString modulePath = edit->text();

        QTimer ticker;
        ticker.setInterval(20);
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        QString statusThen;
        bool cancelShown = false;
        QStringList enabledThen;
        // Once the package says it works: what the window shows and refuses then.
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (!status->isVisible() || !status->text().contains(u"working"_qs))
                return;
            watch.stop();
            statusThen = status->text();
            cancelShown = cancel->isVisible();
            for (const char *name : {"Button1", "btnDetect", "TrackBar1", "Edit1", "SpeedButton1", "ComboBox1",
                                     "Button3", "ComboBox2", "Button4"}) {
                if (control<QWidget>(*form, name)->isEnabled())
                    enabledThen << QLatin1StringView(name);
            }
            for (const char *name : {"file1", "execute1", "createEnvironment1"}) {
                if (control<QAction>(*form, name)->isEnabled())
                    enabledThen << QLatin1StringView(name);
            }
            // What the user tries meanwhile does nothing, then or later.
            QTest::mouseClick(control<QPushButton>(*form, "btnDetect"), Qt::LeftButton);
            control<QAction>(*form, "execute1")->trigger();
            QTest::mouseClick(control<QPushButton>(*form, "Button1"), Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("x"));
            QTest::mouseClick(control<QToolButton>(*form, "SpeedButton1"), Qt::LeftButton);
        });
        QElapsedTimer elapsed;
        elapsed.start();
        ticker.start();
        watch.start();
        detect(*form);
        const qint64 took = elapsed.elapsed();

        QVERIFY2(ticks >= took / 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QVERIFY2(QRegularExpression(u"^検出中 \\d 秒: working \\d$"_qs).match(statusThen).hasMatch(),
                 qPrintable(statusThen));
        QVERIFY(cancelShown);
        QCOMPARE(enabledThen, QStringList());
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QCOMPARE(edit->text(), modulePath);
        QVERIFY(prompts->pictureDialogs.size() == 1);
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
        QVERIFY(!status->isVisible());
        QVERIFY(!cancel->isVisible());
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
    }

    // One long native call of the package (a compiled step that runs no
    // Python for seconds): the window's thread goes on handling its events
    // throughout, its status line counts the seconds and its log takes lines.
    void nativeCallKeepsTheWindowLiving()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("native.png"), {});
        writeSeen(path, QJsonObject{{"native", 3}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        auto *status = control<QLabel>(*form, "lblStatus");

        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
        QStringList statuses;
        connect(&ticker, &QTimer::timeout, [&] {
            if (status->isVisible() && !statuses.contains(status->text()))
                statuses << status->text();
        });
        control<QPushButton>(*form, "btnDetect")->click();
        sinceTick.start();
        ticker.start();
        // The log takes a line while the call lasts.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(u"検出中 1 秒"_qs), 20000);
        form->AddLog(QStringLiteral("while the package works"));
        QCOMPARE(runLog(*form).constLast(), u"[09:05:03] while the package works"_qs);
        waitForTheRun(*form);
        ticker.stop();

        QVERIFY2(statuses.contains(u"検出中 2 秒"_qs), qPrintable(statuses.join(u" | ")));
        // A frozen window would not have handled its timer for the call's three seconds.
        QVERIFY2(largestGap < 1000, qPrintable(QStringLiteral("largest gap %1 ms").arg(largestGap)));
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
    }

    // Escape or 「中止」 cancels a run: the script stops at once, the log says
    // so, nothing is drawn and no box is shown; the next run works. Inside a
    // native call the status line says the run is being cancelled until the
    // call returns.
    void cancelledRunEndsQuietly_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("work");
        QTest::newRow("Escape") << true << "work";
        QTest::newRow("the cancel button") << false << "work";
        QTest::newRow("the cancel button in a native call") << false << "native";
    }

    void cancelledRunEndsQuietly()
    {
        QFETCH(bool, escape);
        QFETCH(QString, work);
        const auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("cancelled.png"), {});
        writeSeen(path, QJsonObject{{work, 5}, {"boxes", QJsonArray{QJsonArray{20, 40, 60, 80, 0.9, 16}}}});
        choosePicture(*form, path);
        auto *status = control<QLabel>(*form, "lblStatus");
        control<QPushButton>(*form, "btnDetect")->click();
        // Once the package works: the status line is up.
        QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), 20000);
        if (escape)
            QTest::keyClick(control<QLineEdit>(*form, "Edit1"), Qt::Key_Escape);
        else
            QTest::mouseClick(control<QPushButton>(*form, "btnCancel"), Qt::LeftButton);
        const QString statusThen = status->text();
        waitForTheRun(*form);

        QCOMPARE(statusThen, u"中止しています…"_qs);
        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(shown(*form).pixel(40, 40), grey);
        QVERIFY(form->isVisible());
        QVERIFY(!status->isVisible());

        see(path, {{20, 40, 60, 80, 0.9, 16}});
        detect(*form);
        QCOMPARE(runLog(*form).mid(2),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
    }

    // Closing the window during a run cancels it, then closes the window as
    // usual, which writes the settings.
    void closingDuringARunCancelsIt()
    {
        auto form = makeRunForm();
        showAndWait(*form);
        const QString path = pictureWith(QStringLiteral("closed.png"), {});
        writeSeen(path, QJsonObject{{"work", 5}});
        choosePicture(*form, path);
        control<QPushButton>(*form, "btnDetect")->click();
        QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>(*form, "lblStatus")->isVisible(), 20000);
        form->close();
        QVERIFY(form->isVisible()); // until the run has answered
        waitForTheRun(*form);
        QCOMPARE(runLog(*form), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY(!form->isVisible());
        QVERIFY(prompts->boxes.isEmpty());
        form.reset();
        QCOMPARE(readModulePath(programFolder->filePath(QStringLiteral("Orvisk.ini")), QString()), standIn);
    }

    // A script that does not answer the cancel: once the cancel's grace has
    // passed the status line says so, and closing again writes the settings
    // and ends the program at once.
    void closingAgainEndsAStuckRun()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        detectors.back()->setCancelGrace(std::chrono::milliseconds(300));
        choosePicture(*form, pictureWith(QStringLiteral("stuck.png"), {}));
        const FixtureFolder flags;
        const QString released = flags.filePath(QStringLiteral("released"));
        control<QPlainTextEdit>(*form, "Memo1")
            ->setPlainText(QStringLiteral("import os, time\n"
                                          "while not os.path.exists(%1):\n"
                                          "    try:\n"
                                          "        time.sleep(0.01)\n"
                                          "    except KeyboardInterrupt:\n"
                                          "        pass")
                               .arg(pythonText(released)));
        const QString settings = programFolder->filePath(QStringLiteral("Orvisk.ini"));
        auto *status = control<QLabel>(*form, "lblStatus");
        control<QPushButton>(*form, "btnDetect")->click();
        QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), 20000);
        form->close();
        QCOMPARE(status->toolTip(), u"中止しています…"_qs);
        const QString stuck = u"中止に応答がありません。もう一度閉じると設定を保存してすぐに終了します"_qs;
        QTRY_VERIFY_WITH_TIMEOUT(status->toolTip().endsWith(stuck), 20000);
        QVERIFY(QRegularExpression(u"^検出中 \\d+ 秒: "_qs).match(status->toolTip()).hasMatch());
        QVERIFY(!QFile::exists(settings));
        QCOMPARE(endedAtOnce, 0);
        form->close();
        QCOMPARE(endedAtOnce, 1);
        QCOMPARE(readModulePath(settings, QString()), standIn);
        // As if the program had ended: the script may return now.
        FixtureFolder::writeFile(released, "");
        waitForTheRun(*form);
    }

    // A run on the same picture keeps the zoom, so that runs can be compared;
    // another picture is shown fitted.
    void runKeepsTheZoomNewPictureFits()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        choosePicture(*form, pictureWith(QStringLiteral("wide.png"), {{100, 100, 300, 250, 0.9, 0}}, {}, {1600, 1200}));
        QVERIFY(area->isFitted());
        control<QAction>(*form, "actualSize1")->trigger();
        const QPointF moved(-123, -45);
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QTest::mouseMove(area, QPoint(300, 300) + (moved / area->devicePixelRatioF()).toPoint());
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier,
                            QPoint(300, 300) + (moved / area->devicePixelRatioF()).toPoint());
        const PictureZoom zoomed = area->zoom();
        QCOMPARE(zoomed.scale, 1.0);

        detect(*form);
        QCOMPARE(shown(*form).pixel(200, 100), outlineColour);
        QVERIFY(!area->isFitted());
        QCOMPARE(area->zoom(), zoomed);
        detect(*form);
        QCOMPARE(area->zoom(), zoomed);

        choosePicture(*form, pictureWith(QStringLiteral("other.png"), {}, {}, {1600, 1200}));
        QVERIFY(area->isFitted());
    }

    // What stops a folder run before it starts: a box and the same log line,
    // and nothing written, not even the output folder.
    void folderRunRefused_data()
    {
        QTest::addColumn<QString>("output"); // "=": the folder itself; "file/": under a file
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("modelGone"); // the chosen model's file was removed
        QTest::addColumn<QString>("message");
        QTest::newRow("no pictures") << "out" << true << false << u"フォルダー <folder> に画像がありません"_qs;
        QTest::newRow("the folder itself")
            << "=" << false << false
            << u"画像のフォルダー自身には書き出せません。別の出力先を選んでください: <output>"_qs;
        QTest::newRow("cannot be made") << "file/out" << false << false
                                        << u"出力先のフォルダー <output> を作成できません"_qs;
        QTest::newRow("in a folder where none can be made")
            << "/proc/orvisk-out/results" << false << false << u"出力先のフォルダー <output> を作成できません"_qs;
        QTest::newRow("the model is gone") << "out" << false << true << u"モデルファイルが見つかりません: <model>"_qs;
    }

    void folderRunRefused()
    {
        QFETCH(QString, output);
        QFETCH(bool, empty);
        QFETCH(bool, modelGone);
        QFETCH(QString, message);
        const auto form = makeRunForm();
        const QString model = programFolder->write(QStringLiteral("best.pt"), R"({"0": "person"})");
        if (modelGone) {
            prompts->modelAnswers.push_back(model);
            control<QToolButton>(*form, "Button3")->click();
            QVERIFY(QFile::remove(model));
        }
        if (!empty)
            pictureWith(QStringLiteral("one.png"), {});
        else
            pictures->write(QStringLiteral("notes.txt"), "no picture");
        const FixtureFolder outputs;
        outputs.write(QStringLiteral("file"), "a file");
        const QString target = output == u"="            ? pictures->path() + u"/."_qs
                               : output.startsWith(u'/') ? output
                                                         : outputs.filePath(output);
        prompts->folderAnswers = {pictures->path(), target};
        runFolder(*form);
        const QString expected = QString(message)
                                     .replace(u"<folder>"_qs, pictures->path())
                                     .replace(u"<output>"_qs, target)
                                     .replace(u"<model>"_qs, model);
        QCOMPARE(prompts->boxTexts(), QStringList{expected});
        QCOMPARE(runLog(*form), QStringList{u"[09:05:03] "_qs + expected});
        QCOMPARE(QDir(outputs.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"file"_qs});
        QVERIFY(!QFileInfo::exists(u"/proc/orvisk-out"_qs));
        QVERIFY(!QFileInfo::exists(pictures->filePath(u"results.csv"_qs)));
        QVERIFY(prompts->yesNoQuestions.isEmpty());
    }

    // A folder run into a folder that holds files of the names it writes asks
    // first: No leaves the folder as it was; Yes replaces only those, after
    // removing what an earlier run left there, so that the folder holds one
    // run. A folder without such files is written without a question.
    void folderRunAsksBeforeReplacingFiles_data()
    {
        QTest::addColumn<bool>("earlierRun"); // an earlier run wrote there, else the user's own files
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("mine");  // the user's files there before the run
        QTest::addColumn<int>("replaced");      // the number the question gives; 0: none asked
        QTest::addColumn<QStringList>("after"); // the folder's files after the run
        const QStringList written{u"notes.txt"_qs, u"p1.png"_qs, u"p2.png"_qs, u"results.csv"_qs, u"results.json"_qs};
        QTest::newRow("no file of its names") << false << false << QStringList{u"notes.txt"_qs} << 0 << written;
        QTest::newRow("the user's own, No")
            << false << false << QStringList{u"notes.txt"_qs, u"p1.png"_qs, u"results.csv"_qs} << 2
            << QStringList{u"notes.txt"_qs, u"p1.png"_qs, u"results.csv"_qs};
        QTest::newRow("the user's own, Yes")
            << false << true << QStringList{u"notes.txt"_qs, u"p1.png"_qs, u"results.csv"_qs} << 2 << written;
        QTest::newRow("an earlier run's, No")
            << true << false << QStringList{u"notes.txt"_qs} << 3
            << QStringList{u"notes.txt"_qs, u"old.png"_qs, u"p1.png"_qs, u"results.csv"_qs, u"results.json"_qs};
        QTest::newRow("an earlier run's, Yes") << true << true << QStringList{u"notes.txt"_qs} << 3 << written;
    }

    void folderRunAsksBeforeReplacingFiles()
    {
        QFETCH(bool, earlierRun);
        QFETCH(bool, yes);
        QFETCH(QStringList, mine);
        QFETCH(int, replaced);
        QFETCH(QStringList, after);
        const auto form = makeRunForm();
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(output));
        pictureWith(QStringLiteral("p1.png"), {{20, 40, 60, 80, 0.875, 16}});
        if (earlierRun) {
            const QString old = pictureWith(QStringLiteral("old.png"), {{20, 40, 60, 80, 0.875, 16}});
            prompts->folderAnswers = {pictures->path(), output};
            runFolder(*form);
            QCOMPARE(QDir(output).entryList(QDir::Files),
                     (QStringList{u"old.png"_qs, u"p1.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
            QVERIFY(QFile::remove(old));
        }
        pictureWith(QStringLiteral("p2.png"), {{20, 40, 60, 80, 0.875, 16}});
        for (const QString &name : mine)
            FixtureFolder::writeFile(QDir(output).filePath(name), "mine: " + name.toUtf8());
        QMap<QString, QByteArray> before;
        for (const QString &name : QDir(output).entryList(QDir::Files))
            before.insert(name, fileContent(QDir(output).filePath(name)));
        const QStringList logBefore = logLines(*form);

        prompts->yesNoAnswers = {yes};
        prompts->folderAnswers = {pictures->path(), output};
        runFolder(*form);

        QCOMPARE(prompts->yesNoQuestions.size(), replaced > 0 ? 1 : 0);
        if (replaced > 0) {
            QCOMPARE(prompts->yesNoQuestions.first().text,
                     u"出力フォルダー %1 には同じ名前のファイルがあります (%2 個)。上書きしますか?"_qs.arg(output).arg(
                         replaced));
            QCOMPARE(prompts->yesNoQuestions.first().caption, QStringLiteral("tst_mainwindow"));
            QVERIFY(prompts->yesNoQuestions.first().noByDefault); // Enter keeps the user's files
        }
        QCOMPARE(QDir(output).entryList(QDir::Files), after);
        QCOMPARE(fileContent(QDir(output).filePath(u"notes.txt"_qs)), QByteArray("mine: notes.txt"));
        if (replaced > 0 && !yes) {
            for (auto kept = before.cbegin(); kept != before.cend(); ++kept)
                QCOMPARE(fileContent(QDir(output).filePath(kept.key())), kept.value());
            QCOMPARE(logLines(*form), logBefore);
            return;
        }
        QCOMPARE(QImage(QDir(output).filePath(u"p1.png"_qs)).pixel(40, 40), outlineColour);
        QCOMPARE(fileContent(QDir(output).filePath(u"results.csv"_qs)),
                 QByteArray("file,class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                            "p1.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"
                            "p2.png,16,dog,0.875,20.0,40.0,60.0,80.0,\r\n"));
        QCOMPARE(QJsonDocument::fromJson(fileContent(QDir(output).filePath(u"results.json"_qs))).array().size(), 2);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // What is saved or copied is the picture as shown: with its boxes after a
    // run, at its full size.
    void savedAndCopiedWithTheBoxes()
    {
        const auto form = makeRunForm();
        const QString path = pictureWith(QStringLiteral("street.png"), {{40, 60, 120, 130, 0.9123, 0}});
        choosePicture(*form, path);
        detect(*form);
        const QImage drawn = shown(*form);
        QCOMPARE(drawn.pixel(80, 60), outlineColour);

        const QString saved = pictures->filePath(QStringLiteral("street_detected.png"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        QCOMPARE(prompts->saveDialogs.last().initialFile, saved);
        QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32), drawn);

        control<QAction>(*form, "copyPicture1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), drawn);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // A line break in a file name or a class name shows as a mark: each log
    // line stays one line, and so does the caption.
    void namesWithLineBreaksStayOnTheirLine()
    {
        const auto form = makeRunForm();
        programFolder->write(QStringLiteral("yolo11n.pt"), R"({"0": "traffic\nlight"})");
        const QString path = pictureWith(u"two\nlines.png"_qs, {{20, 40, 60, 80, 0.9, 0}});
        choosePicture(*form, path);
        QCOMPARE(form->windowTitle(), u"two⏎lines.png (1 / 1) - Orvisk"_qs);
        detect(*form);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 1個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] traffic⏎light (信頼度: 90.00%) - 座標: (20, 40, 60, 80)"_qs}));

        const FixtureFolder outputs;
        const QString output = outputs.filePath(u"out\rput"_qs);
        prompts->folderAnswers = {pictures->path(), output};
        runFolder(*form);
        const QStringList log = runLog(*form).mid(3);
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.value(0), u"[09:05:03] フォルダーの一括検出を開始: %1 (1 枚) → %2"_qs.arg(
                                   pictures->path(), outputs.filePath(u"out⏎put"_qs)));
        QCOMPARE(log.value(1), u"[09:05:03] two⏎lines.png: 1個"_qs);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // A WebP picture opens, runs and saves as a PNG does: its boxes drawn,
    // saved as WebP without loss; a folder run keeps it a WebP.
    void webpPictureRunAndSaved()
    {
        const auto form = makeRunForm();
        const QString path = pictures->save(QStringLiteral("bird.webp"), greyImage(), "WEBP", 100);
        see(path, {{40, 60, 120, 130, 0.9, 16}});
        choosePicture(*form, path);
        QCOMPARE(control<PictureArea>(*form, "Image1")->picture().kind, Picture::Kind::Webp);
        detect(*form);
        QCOMPARE(runLog(*form).value(2), u"[09:05:03] [1] dog (信頼度: 90.00%) - 座標: (40, 60, 120, 130)"_qs);
        const QImage drawn = shown(*form);
        QCOMPARE(drawn.pixel(80, 60), outlineColour);

        const QString saved = pictures->filePath(QStringLiteral("bird_detected.webp"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        QCOMPARE(QImageReader(saved).format(), QByteArray("webp"));
        QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

        QVERIFY(QFile::remove(saved));
        const FixtureFolder outputs;
        prompts->folderAnswers = {pictures->path(), outputs.path()};
        runFolder(*form);
        QCOMPARE(QDir(outputs.path()).entryList(QDir::Files),
                 (QStringList{u"bird.webp"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QCOMPARE(QImage(outputs.filePath(u"bird.webp"_qs)).pixel(80, 60), outlineColour);
        QVERIFY(prompts->boxes.isEmpty());
    }

    // After a run, a box tells what it is on hover (the smallest where boxes
    // overlap), a record line of the log outlines its box and a double click
    // on a box selects its line; the results can be saved and copied until a
    // new picture is chosen or a run fails.
    void resultsPointedAtSavedAndCopied()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        auto *save = control<QAction>(*form, "saveResults1");
        auto *copy = control<QAction>(*form, "copyResults1");
        const QString path =
            pictureWith(u"街 1.png"_qs, {{20, 20, 180, 130, 0.9123, 0}, {60.25, 50, 100, 90.5, 0.5, 2}});
        choosePicture(*form, path);
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        detect(*form);
        QVERIFY(save->isEnabled());
        QVERIFY(copy->isEnabled());
        const QString person = u"[1] person (信頼度: 91.23%) - 座標: (20, 20, 180, 130)"_qs;
        const QString car = u"[2] car (信頼度: 50.00%) - 座標: (60, 50, 100, 90)"_qs;
        QCOMPARE(runLog(*form).mid(2), (QStringList{u"[09:05:03] "_qs + person, u"[09:05:03] "_qs + car}));

        const auto hint = [&](const QPointF &inPicture) {
            const QPoint at = area->pictureToArea().map(inPicture).toPoint();
            QHelpEvent hover(QEvent::ToolTip, at, area->mapToGlobal(at));
            QCoreApplication::sendEvent(area, &hover);
            const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
            QToolTip::hideText();
            return text;
        };
        QCOMPARE(hint({30, 100}), person);
        QCOMPARE(hint({80, 70}), car);
        QCOMPARE(hint({190, 140}), QStringLiteral("Image Space"));

        // A click on the car's line outlines the car in magenta; one on another line, nothing.
        const auto clickLine = [&](int block) {
            const QRect line = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(block)));
            QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
        };
        const int carLine = log->document()->blockCount() - 1;
        const auto magentaAt = [&](const QPointF &inPicture) { return magentaNear(*area, inPicture, 6); };
        QVERIFY(!magentaAt({80, 49}));
        clickLine(carLine);
        QCOMPARE(area->highlighted(), 1);
        QVERIFY(magentaAt({80, 49}));
        QVERIFY(!magentaAt({100, 19}));
        clickLine(carLine - 1);
        QCOMPARE(area->highlighted(), 0);
        clickLine(0);
        QCOMPARE(area->highlighted(), -1);
        QVERIFY(!magentaAt({80, 49}));

        const QPoint onCar = area->pictureToArea().map(QPointF(62, 80)).toPoint();
        QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, onCar);
        QCOMPARE(log->textCursor().selectedText(), u"[09:05:03] "_qs + car);
        QCOMPARE(area->highlighted(), 1);

        // Saved in the chosen format, beside the picture unless told otherwise;
        // the confidence as the shortest text of the package's 32-bit value.
        save->trigger(); // cancelled
        QCOMPARE(prompts->resultDialogs.size(), 1);
        QCOMPARE(prompts->resultDialogs.first().initialFile, pictures->filePath(u"街 1_detected.json"_qs));
        QCOMPARE(prompts->resultDialogs.first().filters, savedResultsFilters());
        const QString csv = pictures->filePath(QStringLiteral("street.csv"));
        prompts->resultAnswers.push_back(csv);
        save->trigger();
        QFile saved(csv);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("class_id,class_name,confidence,left,top,right,bottom,points\r\n"
                                             "0,person,0.9123,20.0,20.0,180.0,130.0,\r\n"
                                             "2,car,0.5,60.25,50.0,100.0,90.5,\r\n"));
        const QString json = pictures->filePath(QStringLiteral("street.json"));
        prompts->resultAnswers.push_back(json);
        save->trigger();
        QFile savedJson(json);
        QVERIFY(savedJson.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(savedJson.readAll()).object();
        QCOMPARE(root.value(u"picture").toString(), path);
        QCOMPARE(root.value(u"width").toInt(), 200);
        QCOMPARE(root.value(u"model").toString(), programFolder->filePath(QStringLiteral("yolo11n.pt")));
        QCOMPARE(root.value(u"threshold").toDouble(), 0.25);
        const QDateTime time = QDateTime::fromString(root.value(u"time").toString(), Qt::ISODate);
        QVERIFY(std::abs(time.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(root.value(u"detections").toArray().size(), 2);

        prompts->resultAnswers.push_back(QStringLiteral("/sys/orvisk-result.json"));
        save->trigger();
        QCOMPARE(prompts->boxTexts(),
                 QStringList{u"結果ファイル /sys/orvisk-result.json を保存できません (Permission denied)"_qs});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);

        // Copied with its columns named first, for a spreadsheet.
        copy->trigger();
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral("class_id\tclass_name\tconfidence\tleft\ttop\tright\tbottom\tpoints\n"
                           "0\tperson\t0.9123\t20.0\t20.0\t180.0\t130.0\t\n2\tcar\t0.5\t60.25\t50.0\t100.0\t90.5\t\n"));

        // A failed run leaves none; a new picture has none.
        QVERIFY(QFile::remove(programFolder->filePath(QStringLiteral("yolo11n.pt"))));
        detect(*form);
        QCOMPARE(prompts->boxes.size(), 2);
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        programFolder->write(QStringLiteral("yolo11n.pt"), R"({"0": "person", "2": "car"})");
        detect(*form);
        QVERIFY(save->isEnabled());
        choosePicture(*form, pictureWith(QStringLiteral("other.png"), {}));
        QVERIFY(!save->isEnabled());
        QVERIFY(!copy->isEnabled());
        QVERIFY(area->boxes().isEmpty());
    }

    // A model of each other task: its lines in the log, a hover on what was
    // drawn for a record (an outline's or a rotated box's area, a
    // classifier's line) shows its line, a click on its line outlines it;
    // a classifier's results are not saved as YOLO labels.
    void everyKindOfModelPointedAt_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QJsonObject>("names");
        QTest::addColumn<QJsonObject>("seen");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QPointF>("on");         // a point of the picture on the last record
        QTest::addColumn<QPointF>("beside");     // one in its box, not on it
        QTest::addColumn<QPointF>("outlinedAt"); // where the outline passes when its line is clicked

        const QJsonObject person{{"0", "person"}};
        QTest::newRow("segmentation")
            << "segment" << person << seenOutline()
            << QStringList{u"1個のオブジェクトを検出しました"_qs,
                           u"[1] person (信頼度: 90.00%) - 座標: (20, 30, 120, 130) - 輪郭: 3 点"_qs}
            << QPointF(70, 100) << QPointF(30, 50) << QPointF(45, 80);
        QTest::newRow("pose") << "pose" << person << seenPose()
                              << QStringList{u"1個のオブジェクトを検出しました"_qs,
                                             u"[1] person (信頼度: 90.00%) - 座標: (40, 20, 160, 140) - 関節: 17 点"_qs}
                              << QPointF(50, 130) << QPointF(170, 145) << QPointF(100, 18);
        QTest::newRow("oriented boxes") << "obb" << QJsonObject{{"0", "ship"}} << seenRotated()
                                        << QStringList{u"1個のオブジェクトを検出しました"_qs,
                                                       u"[1] ship (信頼度: 90.00%) - 回転枠: (100, 20, 150, 70, 100, "
                                                       "120, 50, 70)"_qs}
                                        << QPointF(100, 100) << QPointF(60, 30) << QPointF(125, 45);
        QTest::newRow("classification") << "classify"
                                        << QJsonObject{{"0", "tabby"}, {"1", "tiger cat"}, {"2", "Egyptian cat"}}
                                        << seenClasses()
                                        << QStringList{u"0個のオブジェクトを検出しました"_qs,
                                                       u"分類結果: 上位 3 クラス"_qs, u"[1] tabby (信頼度: 80.00%)"_qs,
                                                       u"[2] tiger cat (信頼度: 15.00%)"_qs,
                                                       u"[3] Egyptian cat (信頼度: 5.00%)"_qs}
                                        << QPointF(5, 50) << QPointF(5, 70) << QPointF(30, 61);
    }

    void everyKindOfModelPointedAt()
    {
        QFETCH(QString, task);
        QFETCH(QJsonObject, names);
        QFETCH(QJsonObject, seen);
        QFETCH(QStringList, log);
        QFETCH(QPointF, on);
        QFETCH(QPointF, beside);
        QFETCH(QPointF, outlinedAt);

        const auto form = makeRunForm();
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        auto *memo = control<QPlainTextEdit>(*form, "Memo2");
        prompts->modelAnswers = {pictures->write(u"best-%1.pt"_qs.arg(task), weightsOf(task, names))};
        control<QToolButton>(*form, "Button3")->click();
        const QString path = pictureWith(QStringLiteral("seen.png"), {});
        writeSeen(path, seen);
        choosePicture(*form, path);
        detect(*form);
        QStringList stamped{u"[09:05:03] YOLO検出を開始..."_qs};
        for (const QString &line : log)
            stamped << u"[09:05:03] "_qs + line;
        QCOMPARE(runLog(*form), stamped);
        QVERIFY(prompts->boxes.isEmpty());

        const auto hint = [&](const QPointF &inPicture) {
            const QPoint at = area->pictureToArea().map(inPicture).toPoint();
            QHelpEvent hover(QEvent::ToolTip, at, area->mapToGlobal(at));
            QCoreApplication::sendEvent(area, &hover);
            const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
            QToolTip::hideText();
            return text;
        };
        QCOMPARE(hint(on), log.constLast());
        QCOMPARE(hint(beside), QStringLiteral("Image Space"));

        QVERIFY(!magentaNear(*area, outlinedAt, 8));
        const QRect line =
            memo->cursorRect(QTextCursor(memo->document()->findBlockByNumber(memo->document()->blockCount() - 1)));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
        QCOMPARE(area->highlighted(), area->boxes().size() - 1);
        QVERIFY(magentaNear(*area, outlinedAt, 8));

        const QString labels = pictures->filePath(QStringLiteral("seen.txt"));
        prompts->resultAnswers.push_back(labels);
        control<QAction>(*form, "saveResults1")->trigger();
        if (task == u"classify") {
            QCOMPARE(prompts->boxTexts(), QStringList{u"分類 (classify) のモデルの結果は YOLO ラベルにできません。JSON "
                                                      u"か CSV で保存してください (ラベルの"
                                                      "ファイルは枠や輪郭のためのものです)"_qs});
            QVERIFY(!QFile::exists(labels));
            QVERIFY(!QFile::exists(pictures->filePath(QStringLiteral("classes.txt"))));
        } else {
            QVERIFY(prompts->boxes.isEmpty());
            QCOMPARE(fileContent(labels).count('\n'), 1);
        }
    }

    // A document longer than the hidden memo showed (11,009 lines for 1,000
    // boxes) is read whole; the memo shows its newest 10,000 lines.
    void longDocumentReadWholeMemoShowsItsEnd()
    {
        const auto form = makeRunForm();
        QList<Box> boxes;
        for (int i = 0; i < 1000; ++i) {
            const int left = i % 40 * 5, top = i / 40 * 5; // 40 a row
            boxes.append({double(left), double(top), double(left + 4), double(top + 4), 0.5, 16});
        }
        choosePicture(*form, pictureWith(QStringLiteral("flock.png"), boxes));
        detect(*form);
        QCOMPARE(runLog(*form).size(), 2 + 1000);
        QCOMPARE(runLog(*form).last(), u"[09:05:03] [1000] dog (信頼度: 50.00%) - 座標: (195, 120, 199, 124)"_qs);
        const QStringList memo = control<QPlainTextEdit>(*form, "Memo3")->toPlainText().split(u'\n');
        QCOMPARE(memo.size(), 10000);
        QCOMPARE(memo.last(), u"}"_qs);
        QCOMPARE(memo.first(), capture->lines().at(capture->lineCount() - 10000));
    }

    // A record line longer than the log is wide, selected from its box or
    // clicked in the log, shows its start: the time and the class name stay
    // in view.
    void selectedRecordShowsItsStart()
    {
        const auto form = makeRunForm();
        const QString name = u"truck "_qs + QString(300, u'x');
        programFolder->write(QStringLiteral("yolo11n.pt"), QJsonDocument(QJsonObject{{"0", name}}).toJson());
        showAndWait(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        auto *log = control<QPlainTextEdit>(*form, "Memo2");
        choosePicture(*form, pictureWith(QStringLiteral("long.png"), {{20, 20, 180, 130, 0.9, 0}}));
        detect(*form);
        const int line = log->document()->blockCount() - 1;
        QVERIFY(log->horizontalScrollBar()->maximum() > 0);

        const QPoint onBox = area->pictureToArea().map(QPointF(100, 75)).toPoint();
        QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, onBox);
        QVERIFY(log->textCursor().selectedText().startsWith(u"[09:05:03] [1] truck xxx"_qs));
        QCOMPARE(log->horizontalScrollBar()->value(), 0);
        const QRect start = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(line)));
        QVERIFY(log->viewport()->rect().contains(start));

        QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, start.center() + QPoint(40, 0));
        QCOMPARE(area->highlighted(), 0);
        QCOMPARE(log->horizontalScrollBar()->value(), 0);
    }

    // A metafile is saved as drawn on screen, also after a run that could
    // not draw on it.
    void metafileSavedAsItsRaster()
    {
        const auto form = makeRunForm();
        const QString path = pictures->filePath(QStringLiteral("plan.emf"));
        QVERIFY(QFile::copy(testpaths::metafileSamples() + QStringLiteral("/sink.emf"), path));
        see(path, {{10, 30, 50, 70, 0.9, 0}});
        choosePicture(*form, path);
        detect(*form);
        const Picture &picture = control<PictureArea>(*form, "Image1")->picture();
        QCOMPARE(picture.kind, Picture::Kind::Metafile);

        const QString saved = pictures->filePath(QStringLiteral("plan_detected.png"));
        prompts->saveAnswers.push_back(saved);
        control<QAction>(*form, "savePicture1")->trigger();
        const QImage back(saved);
        QVERIFY(!back.isNull());
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), picture.image.convertToFormat(QImage::Format_ARGB32));
    }

    // What the detector logs, the window shows with the time: the start
    // line, the count line and a line a record; the boxes drawn on the picture.
    void detectShowsTheRunsLinesAndBoxes()
    {
        const auto form = makeRunForm();
        choosePicture(*form, pictureWith(QStringLiteral("street.png"),
                                         {{40.5, 60.5, 120.5, 130.5, 0.9123, 0}, {10, 100.4, 30.6, 140, 0.5, 17}}));
        detect(*form);
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] 2個のオブジェクトを検出しました"_qs,
                              u"[09:05:03] [1] person (信頼度: 91.23%) - 座標: (40, 60, 120, 130)"_qs,
                              u"[09:05:03] [2] 猫 (信頼度: 50.00%) - 座標: (10, 100, 31, 140)"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 2);
        QCOMPARE(shown(*form).pixel(80, 60), outlineColour);
        QCOMPARE(shown(*form).pixel(80, 100), grey);
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
    }

    // A run that fails: its error line and hint in the log, its message in
    // a box, and what the script printed in Memo3.
    void failedRunShowsItsBoxAndTheCapture()
    {
        forgetStandIn(*host);
        const auto form = makeRunForm();
        control<QLineEdit>(*form, "Edit1")->setText(programFolder->path());
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {}));
        detect(*form);
        const QString message = QStringLiteral("ModuleNotFoundError: No module named 'ultralytics'");
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] エラー: "_qs + message,
                              u"[09:05:03] "_qs + host->pythonName()
                                  + u" で ultralytics を探しましたが、見つかりませんでした。ultralytics の入った "
                                    "site-packages フォルダーを Module Path に入力すると、そこから読み込みます"_qs}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QCOMPARE(control<QPlainTextEdit>(*form, "Memo3")->toPlainText().split(u'\n').constLast(), message);
    }

    // A failure that escapes the Detect command after the run began (here the
    // run's own error box cannot be shown) ends in the default error box, and
    // the run's end is undone all the same: the controls work again.
    void failureEscapingARunLeavesTheControlsEnabled()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {}));
        control<QPlainTextEdit>(*form, "Memo1")->setPlainText(QStringLiteral("raise RuntimeError('x')"));
        bool thrown = false;
        prompts->onPrompt = [&thrown] {
            if (!std::exchange(thrown, true))
                throw Failure(QStringLiteral("the box could not be shown"));
        };
        detect(*form);
        prompts->onPrompt = nullptr;

        QVERIFY(thrown);
        QCOMPARE(prompts->boxTexts(), QStringList{QStringLiteral("the box could not be shown.")});
        QCOMPARE(prompts->boxes.first().icon, Prompts::Icon::Error);
        QCOMPARE(prompts->boxes.first().caption, QStringLiteral("tst_mainwindow"));
        QCOMPARE(runLog(*form),
                 (QStringList{u"[09:05:03] YOLO検出を開始..."_qs, u"[09:05:03] エラー: RuntimeError: x"_qs}));
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());
        QVERIFY(control<QPushButton>(*form, "Button1")->isEnabled());
        QVERIFY(control<QSlider>(*form, "TrackBar1")->isEnabled());
        QVERIFY(control<QAction>(*form, "execute1")->isEnabled());
        QVERIFY(!control<QLabel>(*form, "lblStatus")->isVisible());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // After a folder run the window shows the last picture with its boxes
    // and where it lies in its folder; a step back shows the previous one's
    // boxes without a run.
    void folderRunShowsTheLastPicture()
    {
        const auto form = makeRunForm();
        const FolderOfFive folder = writeFolderOfFive(*pictures);
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        prompts->folderAnswers = {pictures->path(), output};
        runFolder(*form);

        const QStringList log = runLog(*form);
        QCOMPARE(log.value(0),
                 u"[09:05:03] フォルダーの一括検出を開始: %1 (5 枚) → %2"_qs.arg(pictures->path(), output));
        QCOMPARE(log.size(), 7);
        QVERIFY(prompts->boxes.isEmpty());
        QCOMPARE(form->picturePath(), QFileInfo(folder.last).absoluteFilePath());
        QCOMPARE(shown(*form).pixel(30, 30), outlineColour);
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 1);
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"5 / 5"_qs);
        QCOMPARE(form->windowTitle(), u"IMG_20.bmp (5 / 5) - Orvisk"_qs);
        QVERIFY(control<QAction>(*form, "saveResults1")->isEnabled());
        QVERIFY(control<QPushButton>(*form, "btnDetect")->isEnabled());

        const QStringList before = logLines(*form);
        control<QAction>(*form, "previousPicture1")->trigger();
        waitForThePicture(*form); // the failing one: no boxes
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 0);
        control<QAction>(*form, "previousPicture1")->trigger();
        waitForThePicture(*form); // unreadable: its box
        QCOMPARE(prompts->boxes.size(), 1);
        control<QAction>(*form, "previousPicture1")->trigger();
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), QFileInfo(folder.second).absoluteFilePath());
        QCOMPARE(control<PictureArea>(*form, "Image1")->boxes().size(), 1);
        QCOMPARE(control<QLabel>(*form, "lblPosition")->text(), u"2 / 5"_qs);
        QVERIFY(control<QAction>(*form, "saveResults1")->isEnabled());
        control<QAction>(*form, "previousPicture1")->trigger();
        waitForThePicture(*form);
        QCOMPARE(shown(*form).pixel(40, 40), outlineColour);
        QCOMPARE(shown(*form).pixel(125, 50), outlineColour);
        QCOMPARE(logLines(*form), before); // no run
    }

    // A step to a photograph of the last folder run shows its reduced copy,
    // then the whole picture with the boxes its results.json lists for it;
    // with that file gone, the picture comes without them.
    void folderRunBoxesReadBackFromItsResults()
    {
        const auto form = makeRunForm();
        const QString first = pictures->save(QStringLiteral("IMG_1.jpg"), greyImage({2400, 1800}), "JPEG");
        see(first, {{400, 600, 1200, 1300, 0.9, 0}});
        const QString second = pictures->save(QStringLiteral("IMG_2.jpg"), greyImage({2400, 1800}), "JPEG");
        see(second, {{100, 100, 500, 500, 0.8, 2}});
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        prompts->folderAnswers = {pictures->path(), output};
        runFolder(*form);
        auto *area = control<PictureArea>(*form, "Image1");
        QCOMPARE(form->picturePath(), QFileInfo(second).absoluteFilePath());

        control<QAction>(*form, "previousPicture1")->trigger();
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), QFileInfo(first).absoluteFilePath());
        QVERIFY(area->holdsWholePicture());
        QCOMPARE(shown(*form).pixel(800, 600), outlineColour);
        QCOMPARE(area->boxes().size(), 1);
        QVERIFY(control<QAction>(*form, "saveResults1")->isEnabled());

        QVERIFY(QFile::remove(output + u"/results.json"_qs));
        control<QAction>(*form, "nextPicture1")->trigger();
        waitForThePicture(*form);
        QCOMPARE(form->picturePath(), QFileInfo(second).absoluteFilePath());
        QCOMPARE(area->boxes().size(), 0);
        QCOMPARE(area->picture().image.size(), QSize(594, 445));
        QVERIFY(!control<QAction>(*form, "saveResults1")->isEnabled());
        QVERIFY(prompts->boxes.isEmpty());
    }

    // 「中止」 while the third picture's script runs: the log says so, the
    // status line goes and another folder run can start.
    void folderRunCancelledFromTheWindow()
    {
        const auto form = makeRunForm();
        showAndWait(*form);
        writeFolderWithASlowThird(*pictures);
        const FixtureFolder outputs;
        const QString output = outputs.filePath(QStringLiteral("out"));
        prompts->folderAnswers = {pictures->path(), output};
        auto *status = control<QLabel>(*form, "lblStatus");
        control<QAction>(*form, "folderRun1")->trigger();
        // While the third picture's script works.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(u"3 / 4: a3.png"_qs), 20000);
        const QString statusSeen = status->text();
        QTest::mouseClick(control<QPushButton>(*form, "btnCancel"), Qt::LeftButton);
        waitForTheRun(*form);
        QVERIFY2(statusSeen.startsWith(u"3 / 4: a3.png"_qs), qPrintable(statusSeen));

        const QStringList log = runLog(*form);
        QCOMPARE(log.mid(1, 3), (QStringList{u"[09:05:03] a1.png: 1個"_qs, u"[09:05:03] a2.png: 1個"_qs,
                                             u"[09:05:03] 検出を中止しました"_qs}));
        QVERIFY2(
            log.size() == 5
                && log[4].startsWith(u"[09:05:03] 一括検出を中止しました: 画像 2 / 4 枚、検出 2 個、失敗 0 枚、"_qs),
            qPrintable(log.join(u'\n')));
        QCOMPARE(QDir(output).entryList(QDir::Files),
                 (QStringList{u"a1.png"_qs, u"a2.png"_qs, u"results.csv"_qs, u"results.json"_qs}));
        QVERIFY(prompts->boxes.isEmpty());
        QVERIFY(!control<QLabel>(*form, "lblStatus")->isVisible());
        QVERIFY(control<QAction>(*form, "folderRun1")->isEnabled());
    }
};

int main(int argc, char *argv[])
{
    return WindowTest::run<TestMainWindow>(argc, argv);
}

#include "tst_mainwindow.moc"
