// The Python row as the user meets it in the window: the environment in
// use, the environments found, the dialog, the question before a restart,
// the hint and the box after a run that lacked the detection package, and
// the detection environment made while the window goes on answering.

#include "app/pythonbox.h"
#include "pythonlayout.h"
#include "standinwheels.h"
#include "windowtest.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolButton>

namespace {

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestPythonRow : public WindowTest
{
    Q_OBJECT

private:
    FixtureFolder m_fixtures;
    QString m_root;
    QString m_home;
    QStringList m_restarts; // the pictures each restart was to show

    // A window whose environments are looked for in the fixtures' home,
    // with the system's folders as they are.
    std::unique_ptr<TForm1> makeRowForm()
    {
        adjustContext = [this](TForm1::Context &context) {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("HOME"), m_home);
            environment.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/nowhere"));
            context.environment = environment;
            context.startFolder = m_home;
            context.userVenv = m_home + QStringLiteral("/.local/share/orvisk/venv");
            context.restart = [this](const QString &picture) {
                m_restarts << picture;
                return true;
            };
        };
        m_restarts.clear();
        return makeForm();
    }

    // The Python in use makes venvs: Debian's python3 with python3-venv.
    static bool makesVenvs()
    {
        const QFileInfo python(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath());
        return QFileInfo::exists(QStringLiteral("/usr/lib/%1/ensurepip/__main__.py").arg(python.fileName()))
               && host->pythonName().endsWith(QStringLiteral("(/usr)"));
    }

    static PythonBox *row(const TForm1 &form) { return control<PythonBox>(form, "ComboBox2"); }

    // The list as it shows when it opens: each entry, "-" before one that
    // cannot be chosen; the fixtures' own and the automatic entry only.
    QStringList listShown(const TForm1 &form)
    {
        PythonBox *box = row(form);
        box->showPopup();
        box->hidePopup();
        QStringList entries;
        const auto *items = qobject_cast<QStandardItemModel *>(box->model());
        for (int i = 0; i < box->count(); ++i) {
            const QString text = box->itemText(i);
            if (i == 0 || text.startsWith(u'~'))
                entries << (items->item(i)->isEnabled() ? QString() : QStringLiteral("-")) + text;
        }
        return entries;
    }

    // Takes the entry that shows `text` from the list, as a click would.
    static void take(const TForm1 &form, const QString &text)
    {
        PythonBox *box = row(form);
        box->showPopup();
        box->hidePopup();
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        emit box->activated(index);
    }

    QString settingsText() const
    {
        QFile file(programFolder->filePath(QStringLiteral("Orvisk.ini")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        m_root = canonical(m_fixtures.path());
        m_home = m_root + QStringLiteral("/home");
        const Layout t(m_root);
        t.installation(QStringLiteral("opt/py312"), 12);
        t.installation(QStringLiteral("opt/static"), 12, QString());
        t.venv(QStringLiteral("home/plain"), QStringLiteral("opt/py312"), 12, QStringLiteral("version = 3.12.1"));
        t.venv(QStringLiteral("home/yolo-env"), QStringLiteral("opt/py312"), 12, QStringLiteral("version = 3.12.1"));
        t.folder(QStringLiteral("home/yolo-env/lib/python3.12/site-packages/ultralytics-8.3.28.dist-info"));
        t.venv(QStringLiteral("home/built-static"), QStringLiteral("opt/static"), 12,
               QStringLiteral("version = 3.12.1"));
        t.file(QStringLiteral("home/notes.txt"), "not a Python\n");
    }

    void cleanup()
    {
        adjustContext = nullptr;
        clearPrompts();
    }

    // The automatic order's environment, greyed, with its path on hover;
    // every environment found in the list, those with the package first, the
    // unusable greyed; the window keeps its size.
    void showsTheEnvironmentInUseAndTheList()
    {
        const auto form = makeRowForm();
        showAndWait(*form);
        QCOMPARE(control<QLabel>(*form, "Label4")->text(), QStringLiteral("Python"));
        PythonBox *box = row(*form);
        const QString name = host->pythonName(); // "Python 3.11.2 (/usr)"
        const QString version = name.section(u' ', 1, 1);
        QCOMPARE(box->currentText(), QString());
        QVERIFY2(box->lineEdit()->placeholderText().endsWith(QStringLiteral(" — Python ") + version),
                 qPrintable(box->lineEdit()->placeholderText()));
        QVERIFY(box->toolTip().startsWith(name.section(u'(', 1).chopped(1)));
        QCOMPARE(form->centralWidget()->size(), QSize(1025, 786));

        QCOMPARE(listShown(*form),
                 (QStringList{u"自動 (起動した環境)"_qs, u"~/yolo-env — Python 3.12.1, ultralytics 8.3.28"_qs,
                              u"~/plain — Python 3.12.1"_qs,
                              u"-~/built-static — Python 3.12.1 (共有ライブラリがありません)"_qs}));
        // The list's own entries leave the line as it was.
        QCOMPARE(box->currentText(), QString());
        QVERIFY(prompts->boxes.isEmpty());
    }

    // Another environment asks for the restart: Yes writes the settings,
    // starts Orvisk again with the picture shown and closes this window; No
    // keeps the choice for the next start. The environment in use, or the
    // automatic order it came from, asks nothing.
    void switchingAsksToRestart_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("kept"); // in the settings file: $H the home folder; "" for no section
        QTest::newRow("another, yes") << u"~/yolo-env — Python 3.12.1, ultralytics 8.3.28"_qs << true << true
                                      << "[python]\nenvironment=$H/yolo-env\n";
        QTest::newRow("another, no") << u"~/plain — Python 3.12.1"_qs << false << true
                                     << "[python]\nenvironment=$H/plain\n";
        QTest::newRow("the automatic order again") << u"自動 (起動した環境)"_qs << true << false << "";
    }

    void switchingAsksToRestart()
    {
        QFETCH(QString, entry);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        QFETCH(QString, kept);
        auto form = makeRowForm();
        showAndWait(*form);
        const QString picture = pictureWith(QStringLiteral("cat.png"), {});
        choosePicture(*form, picture);
        prompts->yesNoAnswers.push_back(yes);
        take(*form, entry);

        QStringList questions;
        for (const Prompts::Box &question : std::as_const(prompts->yesNoQuestions))
            questions << question.text;
        QCOMPARE(questions,
                 asked ? QStringList{u"Python 環境を切り替えるには Orvisk を再起動します。今すぐ再起動しますか?"_qs}
                       : QStringList{});
        const bool restarted = asked && yes;
        QCOMPARE(m_restarts, restarted ? QStringList{picture} : QStringList{});
        QCOMPARE(form->isVisible(), !restarted);
        if (!kept.isEmpty())
            QCOMPARE(row(*form)->currentText(), entry);
        form.reset(); // the window writes its settings as it goes
        const QString settings = settingsText();
        if (kept.isEmpty())
            QVERIFY2(!settings.contains(QStringLiteral("[python]")), qPrintable(settings));
        else
            QVERIFY2(settings.contains(kept.replace("$H", m_home)), qPrintable(settings));
    }

    // The dialog takes a venv's python3 for the venv, an installation's own
    // binary as it is; what is not a Python environment is refused.
    void dialogChoosesAnyPython_data()
    {
        QTest::addColumn<QString>("answer"); // $T the fixtures
        QTest::addColumn<QString>("line");   // the row's line after it; empty: unchanged
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a venv's python3") << "$T/home/plain/bin/python3" << u"~/plain — Python 3.12.1"_qs << "";
        QTest::newRow("a folder") << "$T/home/yolo-env" << u"~/yolo-env — Python 3.12.1, ultralytics 8.3.28"_qs << "";
        QTest::newRow("an installation's binary") << "$T/opt/py312/bin/python3.12"
                                                  << "$T/opt/py312/bin/python3.12 — Python 3.12"
                                                  << "";
        QTest::newRow("not a Python")
            << "$T/home/notes.txt"
            << "" << u"この Python 環境は使えません: $T/home/notes.txt (Python 環境ではありません)"_qs;
        QTest::newRow("no shared library")
            << "$T/home/built-static"
            << "" << u"この Python 環境は使えません: $T/home/built-static (共有ライブラリがありません)"_qs;
    }

    void dialogChoosesAnyPython()
    {
        QFETCH(QString, answer);
        QFETCH(QString, line);
        QFETCH(QString, refusal);
        const auto form = makeRowForm();
        prompts->pythonAnswers.push_back(answer.replace("$T", m_root));
        QTest::mouseClick(control<QToolButton>(*form, "Button4"), Qt::LeftButton);
        QCOMPARE(prompts->pythonDialogs.size(), 1);
        QCOMPARE(prompts->pythonDialogs.constFirst().caption, u"Python 環境を選択"_qs);
        QCOMPARE(row(*form)->currentText(), line.replace("$T", m_root));
        QCOMPARE(prompts->boxTexts(), refusal.isEmpty() ? QStringList{} : QStringList{refusal.replace("$T", m_root)});
        QCOMPARE(prompts->yesNoQuestions.size(), refusal.isEmpty() ? 1 : 0);
    }

    // A run whose Python has no ultralytics: where another environment has
    // it, the hint names it; where none has, the box offers to make one.
    void runWithoutThePackage_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("another environment has it") << true;
        QTest::newRow("none has") << false;
    }

    void runWithoutThePackage()
    {
        QFETCH(bool, elsewhere);
        const QString packages = m_home + QStringLiteral("/yolo-env/lib/python3.12/site-packages");
        const QString hidden = m_home + QStringLiteral("/yolo-env/lib/python3.12/hidden");
        if (!elsewhere)
            QVERIFY(QDir().rename(packages, hidden));
        forgetStandIn(*host);
        const auto form = makeRowForm();
        showAndWait(*form);
        writeStandInWeights(*programFolder);
        control<QLineEdit>(*form, "Edit1")->setText(programFolder->path());
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {}));
        prompts->actionAnswers.push_back(true);
        const bool canMake = makesVenvs();
        if (canMake)
            prompts->optionAnswers.push_back(0);
        // Not detect(): a creation begun from the box keeps the runs waiting.
        control<QPushButton>(*form, "btnDetect")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!prompts->boxes.isEmpty(), 120000);
        if (elsewhere)
            waitForTheRun(*form);
        else
            QTRY_COMPARE(prompts->optionBoxes.size(), 1);
        if (!elsewhere)
            QVERIFY(QDir().rename(hidden, packages));

        const QString message = QStringLiteral("ModuleNotFoundError: No module named 'ultralytics'");
        const QString hint = elsewhere
                                 ? u"ultralytics は ~/yolo-env (Python 3.12.1) にあります。Python 欄で選んでください"_qs
                                 : host->pythonName()
                                       + u" で ultralytics を探しましたが、見つかりませんでした。ultralytics の入った "
                                         "site-packages フォルダーを Module Path に入力すると、そこから読み込みます"_qs;
        // The run's lines first; a creation begun from the box logs after them.
        QCOMPARE(runLog(*form).mid(0, 3), (QStringList{u"[09:05:03] YOLO検出を開始..."_qs,
                                                       u"[09:05:03] エラー: "_qs + message, u"[09:05:03] "_qs + hint}));
        QCOMPARE(prompts->boxTexts(), QStringList{u"検出中にエラーが発生しました: "_qs + message});
        QCOMPARE(prompts->boxes.constFirst().action, elsewhere ? QString() : u"検出用の Python 環境を作成..."_qs);
        // The box's button asks which PyTorch to install.
        QCOMPARE(prompts->optionBoxes.size(), elsewhere ? 0 : 1);
        if (elsewhere)
            return;
        QCOMPARE(prompts->optionBoxes.constFirst().second,
                 (QStringList{u"CPU のみ (小さいダウンロード)"_qs, u"GPU (NVIDIA CUDA)"_qs}));
        const QString venv = m_home + QStringLiteral("/.local/share/orvisk/venv");
        if (!canMake) { // cancelled there: nothing is made
            waitForTheRun(*form);
            QVERIFY(!QFileInfo::exists(venv));
            return;
        }
        // Made from the box, its status line stays once the run has ended.
        QCOMPARE(control<QLabel>(*form, "lblStatus")->text(), u"環境を作成中"_qs);
        QVERIFY(control<QPushButton>(*form, "btnCancel")->isVisible());
        QVERIFY(!control<QAction>(*form, "execute1")->isEnabled());
        QTest::mouseClick(control<QPushButton>(*form, "btnCancel"), Qt::LeftButton);
        waitForTheRun(*form);
        QCOMPARE(runLog(*form).constLast(), u"[09:05:03] 検出用の Python 環境の作成を中止しました"_qs);
        QVERIFY(!QFileInfo::exists(venv));
    }

    // While the detection environment is made only the runs wait; the status
    // line shows the phase with 「中止」, and Escape cancels it, leaving
    // nothing, instead of closing the window.
    void creationLetsTheWindowAnswer()
    {
        if (!makesVenvs())
            QSKIP("the host does not run Debian's python3 with its venv module");
        const auto form = makeRowForm();
        showAndWait(*form);
        choosePicture(*form, pictureWith(QStringLiteral("cat.png"), {}));
        prompts->optionAnswers.push_back(0);
        control<QAction>(*form, "createEnvironment1")->trigger();

        const QString venv = m_home + QStringLiteral("/.local/share/orvisk/venv");
        QStringList enabled;
        for (const char *name : {"btnDetect", "Button1", "Edit1", "ComboBox1", "ComboBox2", "TrackBar1"}) {
            if (control<QWidget>(*form, name)->isEnabled())
                enabled << QLatin1StringView(name);
        }
        for (const char *name : {"execute1", "folderRun1", "createEnvironment1", "file1"}) {
            if (control<QAction>(*form, name)->isEnabled())
                enabled << QLatin1StringView(name);
        }
        QCOMPARE(enabled, (QStringList{"Button1", "Edit1", "ComboBox1", "ComboBox2", "TrackBar1", "file1"}));
        QCOMPARE(control<QLabel>(*form, "lblStatus")->text(), u"環境を作成中"_qs);
        QVERIFY(control<QLabel>(*form, "lblStatus")->isVisible());
        QVERIFY(control<QPushButton>(*form, "btnCancel")->isVisible());
        QCOMPARE(runLog(*form), QStringList{u"[09:05:03] 検出用の Python 環境を作成中: "_qs + venv});

        QTest::keyClick(control<QWidget>(*form, "Memo2"), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(*form, "btnDetect")->isEnabled(), 120000);
        QVERIFY(form->isVisible());
        QCOMPARE(runLog(*form).constLast(), u"[09:05:03] 検出用の Python 環境の作成を中止しました"_qs);
        QVERIFY(!QFileInfo::exists(venv));
        QVERIFY(!control<QLabel>(*form, "lblStatus")->isVisible());
        QVERIFY(!control<QPushButton>(*form, "btnCancel")->isVisible());
        QVERIFY(control<QAction>(*form, "createEnvironment1")->isEnabled());
        QVERIFY(prompts->boxes.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    return WindowTest::run<TestPythonRow>(argc, argv);
}

#include "tst_pythonrow.moc"
