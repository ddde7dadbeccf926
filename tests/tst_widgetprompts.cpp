/*
 * Drives the program's file dialogs and message boxes on an offscreen screen of fixed size and
 * checks their sizes, texts, filters and answers. main() prepares the platform, the settings
 * folder and the visual style before the tests run. Calls such as openPicture() or showBox() block
 * until the window closes, so a test first queues its answer with whenShown() or whenBoxShown()
 * and then makes the call, whose event loop runs that answer. Calls such as pictureDialog() just
 * build a dialog, which the test inspects itself. The tests share one folder of fixture files.
 */
#include "app/presentation.h"
#include "app/widgetprompts.h"
#include "fixturefolder.h"
#include "picture/picture.h"
#include "picture/savepicture.h"
#include "recordingprompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <functional>

namespace {

// Entries from texts: description, patterns, description, patterns...
QList<Prompts::NameFilter> entries(const QStringList &texts)
{
    QList<Prompts::NameFilter> filters;
    // Takes two texts at a time; a last one without a partner is left out.
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2)
        filters.append({texts.at(i), texts.at(i + 1)});
    return filters;
}

// Runs `answer` on the open-picture (or save-picture) dialog once it is shown:
// the test never waits on the modal window itself.
void whenShown(const std::function<void(QFileDialog &)> &answer)
{
    // With a delay of 0 the timer fires once events are processed, which is inside the modal
    // dialog's own loop. The answer is captured by copy, because the caller's temporary is gone by
    // then.
    QTimer::singleShot(0, qApp, [answer] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // Visibility matters: a test may still hold a dialog it built but did not show, and
            // that one has to be passed over.
            if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible()) {
                answer(*dialog);
                // Closes a dialog the answer left open, since the blocked call would otherwise not
                // return.
                if (dialog->isVisible())
                    dialog->reject();
                return;
            }
        }
        // Ends the whole program, as a failed check here could not stop the test that is waiting.
        qFatal("the file dialog was not shown");
    });
}

// Runs `answer` on the message box once it is shown.
void whenBoxShown(const std::function<void(QMessageBox &)> &answer)
{
    // Unlike whenShown(), this does not close the box afterwards: the answer has to do it, or the
    // call that opened the box keeps waiting.
    QTimer::singleShot(0, qApp, [answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            qFatal("the box was not shown");
        answer(*box);
    });
}

QAbstractButton *buttonWithText(QMessageBox &box, const QString &text)
{
    // The text has to match exactly, including an ampersand that marks a shortcut key.
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    // Does not return, so no value is needed after it.
    qFatal("no button %s", qPrintable(text));
}

} // namespace

class TestWidgetPrompts : public QObject
{
    Q_OBJECT

    FixtureFolder pictures;

    // A fresh copy on each call, which a test may alter. The 1 stands for the first filter entry,
    // as entries are counted from 1.
    Prompts::PictureDialog request() const
    {
        return {QStringLiteral("開く"), pictureFilters(), 1, pictures.filePath(QStringLiteral("holiday.jpg"))};
    }

    // resize() gives the file its length without content, which is enough for tests that look at
    // names and sizes. Failure is fatal because a QVERIFY in a helper would leave just the helper.
    void writeSized(const QString &name, qint64 size)
    {
        QFile file(pictures.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot write fixture %s", qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pictures.isValid());
        // Sizes as they are cut most easily: 134.18 KiB, 1,023.99 KiB, 11.92 MiB.
        writeSized(QStringLiteral("holiday.jpg"), 137400);
        writeSized(QStringLiteral("scan.bmp"), 1048565);
        writeSized(QStringLiteral("big.png"), 12500000);
        writeSized(QStringLiteral("page.tiff"), 4000);
        writeSized(QStringLiteral("favicon.ico"), 300);
        // With the five files this makes the six rows that firstDialogShowsEveryColumnWhole()
        // waits for.
        QVERIFY(QDir(pictures.path()).mkdir(QStringLiteral("older")));
    }

    // The texts come in pairs for entries(): a description, then its patterns separated by
    // semicolons.
    void filtersInQtsForm_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("one pattern") << QStringList{u"ビットマップ (*.bmp)"_qs, "*.bmp"}
                                     << QStringList{u"ビットマップ (*.bmp)"_qs};
        QTest::newRow("patterns joined by spaces")
            << QStringList{u"すべて (*.jpg;*.png)"_qs, "*.jpg;*.png"} << QStringList{u"すべて (*.jpg *.png)"_qs};
        QTest::newRow("description without parentheses")
            << QStringList{"Pictures", "*.png"} << QStringList{"Pictures (*.png)"};
        // The parentheses in the description are replaced, not trusted: Qt filters by what stands
        // in them, so they must hold the real patterns.
        QTest::newRow("patterns from the filter, not the description")
            << QStringList{"PNG (*.gif)", "*.png"} << QStringList{"PNG (*.png)"};
        QTest::newRow("several entries") << QStringList{"A (*.a)", "*.a", "B (*.b)", "*.b"}
                                         << QStringList{"A (*.a)", "B (*.b)"};
        QTest::newRow("empty") << QStringList() << QStringList{};
    }

    void filtersInQtsForm()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, filters);
        QCOMPARE(nameFilters(entries(texts)), filters);
    }

    // Qt sized the columns for its own font: in the style sheet's padding the
    // sizes were cut ("134...K"), and the dialog opened at 624 x 404.
    void firstDialogShowsEveryColumnWhole_data()
    {
        QTest::addColumn<QLocale>("language");
        QTest::newRow("English") << QLocale::c();
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan);
    }

    void firstDialogShowsEveryColumnWhole()
    {
        QFETCH(QLocale, language);
        // What Qt kept of the dialog of 624 x 404.
        QSettings kept(QSettings::UserScope, QStringLiteral("QtProject"));
        // These land in the test's own settings folder, set in main(). They have to be stored
        // before the dialog is built, as Qt reads them then.
        kept.setValue("FileDialog/viewMode", "Detail");
        kept.setValue("FileDialog/sidebarWidth", 90);
        kept.setValue("FileDialog/shortcuts",
                      QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(QDir::homePath()).toString()});
        // Writes the values out now, so that the dialog's own QSettings finds them.
        kept.sync();
        // Installed before the dialog is built, so its texts and column widths are those of the
        // language. May be null, hence the check at the end.
        QTranslator *translator = installQtTranslations(*qApp, language);
        WidgetPrompts prompts;
        const std::unique_ptr<QFileDialog> dialog = prompts.pictureDialog(request());
        // The program's size has to win over the stored state.
        QCOMPARE(dialog->size(), QSize(960, 560));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        // The object name is Qt's own, inside its widget dialog; a native dialog would have no
        // such child.
        auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(list);
        QVERIFY(list->isVisible());
        const QAbstractItemModel *model = list->model();
        // Qt lists the folder in the background, so the rows arrive after the dialog is shown.
        QTRY_COMPARE(model->rowCount(list->rootIndex()), 6);
        QStringList sizes;
        for (int row = 0; row < 6; ++row)
            sizes << model->index(row, 1, list->rootIndex()).data().toString();
        // Confirms that column 1 really holds the formatted sizes; otherwise the width checks
        // below could pass on empty cells.
        QVERIFY2(sizes.contains(QLocale::system().formattedDataSize(137400)), qPrintable(sizes.join(u',')));

        QHeaderView *header = list->header();
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 4; ++column) {
                const QModelIndex cell = model->index(row, column, list->rootIndex());
                // The size hint is the width a cell needs for its full text. In a narrower section
                // the text would be cut with an ellipsis.
                QVERIFY2(list->sizeHintForIndex(cell).width() <= header->sectionSize(column),
                         qPrintable(QStringLiteral("cut: ") + cell.data().toString()));
            }
        }
        for (int column = 0; column < 4; ++column)
            QVERIFY(header->sectionSizeHint(column) <= header->sectionSize(column));
        // Widening the columns must not push the last one out of view.
        QVERIFY2(header->length() <= list->viewport()->width(), "the columns do not fit side by side");

        auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
        QVERIFY(places);
        // The two shortcuts stored above.
        QCOMPARE(places->model()->rowCount(), 2);
        // The stored sidebar width of 90 must not cut the names of the places either.
        QVERIFY(places->sizeHintForColumn(0) <= places->viewport()->width());

        dialog->reject();
        // Taken out again so that the following tests see Qt's texts untranslated.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // Given a folder, the open dialog opens in it with no name typed; given
    // a file, in its folder with its name typed.
    void pictureDialogOpensInTheFolderGiven()
    {
        WidgetPrompts prompts;
        // The local variable hides the member function of the same name, hence this->.
        Prompts::PictureDialog request = this->request();
        request.initialFile = pictures.filePath(QStringLiteral("older"));
        std::unique_ptr<QFileDialog> dialog = prompts.pictureDialog(request);
        QCOMPARE(dialog->directory().absolutePath(), request.initialFile);
        // A folder given as the initial file must not appear as a typed name.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QString());

        dialog = prompts.pictureDialog(this->request());
        QCOMPARE(dialog->directory().absolutePath(), pictures.path());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), u"holiday.jpg"_qs);
    }

    void dialogKeepsTheSizeItWasClosedWith()
    {
        // The size is remembered in this object: later dialogs made from it open as the last one
        // was closed, while the new object at the end starts at 960 x 560.
        WidgetPrompts prompts;
        whenShown([](QFileDialog &dialog) {
            QCOMPARE(dialog.size(), QSize(960, 560));
            dialog.resize(1100, 700);
            dialog.reject();
        });
        QVERIFY(!prompts.openPicture(request()));
        // A cancelled dialog passes on its size too.
        QCOMPARE(prompts.pictureDialog(request())->size(), QSize(1100, 700));

        whenShown([&](QFileDialog &dialog) {
            QCOMPARE(dialog.size(), QSize(1100, 700));
            dialog.resize(700, 480);
            dialog.selectFile(QStringLiteral("scan.bmp"));
            // Clicking the real button takes the same path as a user's choice, including Qt's
            // check that the file exists.
            dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->click();
        });
        // value_or() turns a missing answer into an empty text, so that the comparison fails with
        // a message.
        QCOMPARE(prompts.openPicture(request()).value_or(QString()), pictures.filePath(QStringLiteral("scan.bmp")));
        QCOMPARE(prompts.pictureDialog(request())->size(), QSize(700, 480));

        // A new session starts afresh.
        QCOMPARE(WidgetPrompts().pictureDialog(request())->size(), QSize(960, 560));
    }

    // The open dialog's look and size, its entries those of the kinds that
    // can be saved; a name typed without an extension takes the chosen one's.
    void saveDialogLikeTheOpenDialog()
    {
        WidgetPrompts prompts;
        const Prompts::PictureDialog request{u"名前を付けて保存"_qs, savedPictureFilters(), 1,
                                             pictures.filePath(QStringLiteral("holiday_detected.png"))};
        const std::unique_ptr<QFileDialog> dialog = prompts.saveDialog(request);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->size(), QSize(960, 560));
        QCOMPARE(dialog->windowTitle(), u"名前を付けて保存"_qs);
        QCOMPARE(dialog->nameFilters(), nameFilters(savedPictureFilters()));
        // The 1 in the request selects the first entry.
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().constFirst());
        // The suggested file does not exist, which a save dialog has to accept.
        QCOMPARE(dialog->selectedFiles(), QStringList{request.initialFile});
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("preview")));

        whenShown([&](QFileDialog &shown) {
            QCOMPARE(shown.acceptMode(), QFileDialog::AcceptSave);
            shown.resize(1000, 600);
            // Moves the file type from the first entry to the second, whose extension the bare
            // name \"result\" then takes: result.jpg comes back.
            QTest::keyClick(shown.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")), Qt::Key_Down);
            shown.selectFile(QStringLiteral("result"));
            shown.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
        });
        QCOMPARE(prompts.savePicture(request).value_or(QString()), pictures.filePath(QStringLiteral("result.jpg")));
        // One size for both dialogs.
        QCOMPARE(prompts.pictureDialog(this->request())->size(), QSize(1000, 600));

        // Closing without a choice gives no path.
        whenShown([](QFileDialog &shown) { shown.reject(); });
        QVERIFY(!prompts.savePicture(request));
    }

    // The open dialog's look and size, in the current model's folder,
    // without the picture preview; a name typed that names no file is no model.
    void modelDialogLikeTheOpenDialog()
    {
        WidgetPrompts prompts;
        // The dialog accepts existing files only, so the one to be chosen has to be there.
        pictures.write(QStringLiteral("best kitten.pt"), "{}");
        const QList<Prompts::NameFilter> filters{
            {u"YOLO モデル (*.pt *.onnx *.torchscript)"_qs, "*.pt;*.onnx;*.torchscript"},
            {u"すべてのファイル (*)"_qs, "*"}};
        // No file of this name was made in the folder; the checks below need just the folder part
        // of the path.
        const Prompts::PictureDialog request{u"モデルを選択"_qs, filters, 1,
                                             pictures.filePath(QStringLiteral("yolo11n.pt"))};
        const std::unique_ptr<QFileDialog> dialog = prompts.modelDialog(request);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->windowTitle(), u"モデルを選択"_qs);
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{u"YOLO モデル (*.pt *.onnx *.torchscript)"_qs, u"すべてのファイル (*)"_qs}));
        QCOMPARE(dialog->directory().absolutePath(), pictures.path());
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("preview")));

        whenShown([](QFileDialog &shown) {
            shown.selectFile(QStringLiteral("best kitten.pt"));
            shown.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->click();
        });
        QCOMPARE(prompts.openModel(request).value_or(QString()), pictures.filePath(QStringLiteral("best kitten.pt")));
        whenShown([](QFileDialog &shown) { shown.reject(); });
        QVERIFY(!prompts.openModel(request));
    }

    // The Python dialog takes a python3 of any folder, or an environment's
    // folder as it stands; any other folder it opens.
    void pythonDialogTakesAnEnvironmentsFolder_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("chosen"); // empty: the dialog stayed open, in the folder
        // This folder has a pyvenv.cfg but no python3, while the conda one has bin/python3 but no
        // pyvenv.cfg, so the two rows cover two different signs of an environment.
        QTest::newRow("a venv's folder") << "yolo-env"
                                         << "yolo-env";
        QTest::newRow("a conda environment's folder") << "conda-env"
                                                      << "conda-env";
        QTest::newRow("a python3") << "conda-env/bin/python3"
                                   << "conda-env/bin/python3";
        // Neither sign is present, so Open enters the folder as a file dialog usually does.
        QTest::newRow("another folder") << "pictures"
                                        << "";
    }

    void pythonDialogTakesAnEnvironmentsFolder()
    {
        QFETCH(QString, selected);
        QFETCH(QString, chosen);
        // A folder of its own, so that these environments do not turn up in the shared fixture.
        FixtureFolder folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("yolo-env/bin")));
        folder.write(QStringLiteral("yolo-env/pyvenv.cfg"), "home = /usr/bin\n");
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("conda-env/bin")));
        // The four bytes that open a Linux executable; the file is not run here.
        folder.write(QStringLiteral("conda-env/bin/python3"), "\177ELF");
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("pictures")));
        WidgetPrompts prompts;
        const Prompts::PictureDialog request{u"Python 環境を選択"_qs,
                                             {{QStringLiteral("Python (python3*)"), QStringLiteral("python3*")}},
                                             1,
                                             folder.filePath(QStringLiteral("yolo-env"))};
        // The mode alone would not let a folder be chosen, so taking an environment's folder is
        // extra behaviour of this dialog.
        QCOMPARE(prompts.pythonDialog(request)->fileMode(), QFileDialog::ExistingFile);
        QString openedIn;
        whenShown([&](QFileDialog &shown) {
            shown.selectFile(folder.filePath(selected));
            shown.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->click();
            // Read right after the click. For an ordinary folder the dialog is still open at this
            // point, now showing that folder, and whenShown() then rejects it, so no path comes
            // back.
            openedIn = shown.directory().absolutePath();
        });
        const std::optional<QString> result = prompts.openPython(request);
        QCOMPARE(result.value_or(QString()), chosen.isEmpty() ? QString() : folder.filePath(chosen));
        if (chosen.isEmpty())
            QCOMPARE(openedIn, folder.filePath(selected));
    }

    // A box's action button, a yes-or-no question and a choice of options
    // tell which button closed them.
    void boxesTellTheButton()
    {
        WidgetPrompts prompts;
        // The last text is that of the action button. showBox() gives true for that button and
        // false for OK.
        const Prompts::Box failed{u"Orvisk"_qs, u"検出中にエラーが発生しました: x"_qs, Prompts::Icon::None, u"OK"_qs,
                                  u"検出用の Python 環境を作成..."_qs};
        whenBoxShown([](QMessageBox &box) { buttonWithText(box, u"検出用の Python 環境を作成..."_qs)->click(); });
        QVERIFY(prompts.showBox(failed));
        whenBoxShown([](QMessageBox &box) { buttonWithText(box, u"OK"_qs)->click(); });
        QVERIFY(!prompts.showBox(failed));

        const Prompts::Box question{u"Orvisk"_qs, u"今すぐ再起動しますか?"_qs};
        whenBoxShown([](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); });
        QVERIFY(prompts.askYesNo(question));
        // Escape counts as No.
        whenBoxShown([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); });
        QVERIFY(!prompts.askYesNo(question));
        // Enter answers Yes, but No where Yes would replace the user's files.
        whenBoxShown([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        QVERIFY(prompts.askYesNo(question));
        Prompts::Box replacing{u"Orvisk"_qs, u"上書きしますか?"_qs};
        // Moves the default button to No, so that Enter pressed without reading keeps the files.
        replacing.noByDefault = true;
        whenBoxShown([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        QVERIFY(!prompts.askYesNo(replacing));
        // Yes still works when it is chosen on purpose.
        whenBoxShown([](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); });
        QVERIFY(prompts.askYesNo(replacing));

        const QStringList options{u"CPU のみ (小さいダウンロード)"_qs, u"GPU (NVIDIA CUDA)"_qs};
        whenBoxShown([](QMessageBox &box) { buttonWithText(box, u"GPU (NVIDIA CUDA)"_qs)->click(); });
        // The answer is the position in the list, counted from 0, so the second option gives 1.
        QCOMPARE(prompts.chooseOption(question, options), std::optional<int>(1));
        whenBoxShown([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); });
        // Closing without a choice has to differ from option 0, hence no value at all.
        QCOMPARE(prompts.chooseOption(question, options), std::nullopt);
    }

    // The output folder's dialog offers a new folder's name, and its button
    // chooses it; a folder that must exist cannot be a new one.
    void folderDialogChoosesANewFolder_data()
    {
        QTest::addColumn<bool>("mayBeNew");
        QTest::newRow("may be new") << true;
        QTest::newRow("must exist") << false;
    }

    void folderDialogChoosesANewFolder()
    {
        QFETCH(bool, mayBeNew);
        WidgetPrompts prompts;
        // This folder is not created anywhere in the test, so it is a new one in both rows.
        const QString wanted = pictures.filePath(QStringLiteral("写真_detected"));
        const Prompts::FolderDialog request{u"出力先"_qs, wanted, mayBeNew};
        // Starts as the opposite of what is expected, so the comparison at the end fails if the
        // answer did not run.
        bool enabled = !mayBeNew;
        whenShown([&](QFileDialog &shown) {
            QPushButton *choose =
                shown.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
            // A new folder's name makes the button usable once Qt has listed
            // the folder; one that must exist leaves it unusable, which can
            // only be seen after a while.
            // What the wait found is read just below, from the button itself.
            if (mayBeNew)
                (void)QTest::qWaitFor([choose] { return choose->isEnabled(); }, 10000);
            else
                QTest::qWait(300);
            // Noted before the click, since the dialog may close with it.
            enabled = choose->isEnabled();
            if (enabled)
                choose->click();
            else
                shown.reject();
        });
        const std::optional<QString> chosen = prompts.chooseFolder(request);
        QCOMPARE(enabled, mayBeNew);
        // With mayBeNew the path comes back although the folder does not exist; otherwise the
        // dialog was rejected and there is no value.
        QCOMPARE(chosen, mayBeNew ? std::optional<QString>(wanted) : std::nullopt);
    }

    // Qt's own texts follow the user's language; the program's stay as they are.
    void japaneseDialogKeepsTheProgramsTexts()
    {
        QTranslator *translator = installQtTranslations(*qApp, QLocale(QLocale::Japanese, QLocale::Japan));
        QVERIFY(translator);
        WidgetPrompts prompts;
        const std::unique_ptr<QFileDialog> dialog = prompts.pictureDialog(request());
        // A label that is not found gives an empty text, which fails the comparison instead of
        // ending the test with a null pointer.
        const auto label = [&](const char *name) {
            const auto *found = dialog->findChild<QLabel *>(QString::fromLatin1(name));
            return found ? found->text() : QString();
        };
        QCOMPARE(label("lookInLabel"), u"アドレス:"_qs);
        QCOMPARE(label("fileNameLabel"), u"ファイル名(&N):"_qs);
        QCOMPARE(label("fileTypeLabel"), u"ファイルの種類:"_qs);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), u"開く(&O)"_qs);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"キャンセル"_qs);
        const QAbstractItemModel *model = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))->model();
        QStringList columns;
        // Columns in the order name, size, type and date changed.
        for (int column = 0; column < 4; ++column)
            columns << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(columns, (QStringList{u"名前"_qs, u"サイズ"_qs, u"タイプ"_qs, u"更新日"_qs}));

        // From here on the texts are the program's own, which the translator must leave alone.
        QCOMPARE(dialog->windowTitle(), u"開く"_qs);
        QCOMPARE(dialog->nameFilters(), nameFilters(pictureFilters()));
        QCOMPARE(dialog->nameFilters().constFirst(),
                 u"すべて (*.wbmp *.webp *.svg *.gif *.jpg *.jpeg *.png *.bmp *.ico *.emf *.wmf *.tif *.tiff)"_qs);
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().constFirst());
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
};

// Written by hand instead of using QTEST_MAIN, because the environment has to be set before the
// QApplication exists.
int main(int argc, char *argv[])
{
    // A screen of 1280 x 800 at 96 dpi, and Qt's own dialog settings kept in a
    // folder of the test's instead of the user's.
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary folder");
    QFile screen(home.filePath(QStringLiteral("screen.json")));
    if (!screen.open(QIODevice::WriteOnly)
        || screen.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 800,
                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        qFatal("cannot write the screen's configuration");
    // Closing writes out what is still buffered; the platform plugin reads the file when the
    // application is constructed.
    screen.close();
    // The offscreen platform needs no display and takes its screen from the file, so the sizes
    // checked do not depend on the machine.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    // On Linux, QSettings keeps its user files below this folder, so the stored dialog state goes
    // there and disappears with the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));

    QApplication application(argc, argv);
    // Records a box that applying the style might show, so that it can be checked instead of
    // blocking the start.
    RecordingPrompts styleless;
    applyVisualStyle(application, QString::fromLatin1(visualStyleName), QStringLiteral("tst_widgetprompts"), styleless);
    // The sizes and widths tested hold for this screen and style, so a wrong setup ends the run
    // here instead of failing test by test.
    if (!styleless.boxes.isEmpty() || QGuiApplication::primaryScreen()->size() != QSize(1280, 800))
        qFatal("the test's screen or style is missing");
    TestWidgetPrompts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgetprompts.moc"
