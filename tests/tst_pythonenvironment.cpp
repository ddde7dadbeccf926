// Which Python the program runs. First the search itself, over fixture
// folders laid out as venv, virtualenv, conda, pyenv and installations lay
// them out; then the whole program, started in environments made of the
// machine's own interpreters, one process each, since an interpreter starts
// only once per process.

#include "app/Unit1.h"
#include "app/program.h"
#include "common/failure.h"
#include "detectionrun/detectionrun.h"
#include "environments/pythonenvironment.h"
#include "fixturefolder.h"
#include "pythonlayout.h"
#include "pythonlibraries.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"
#include "standinwheels.h"
#include "testpaths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>

namespace {

// The test's own ultralytics package, which copyTree places in an environment's site-packages and
// writeStandInWheels takes as its source. No test needs the real package or the network for it.
const QString standIn = testpaths::pythonFolder() + QStringLiteral("/ultralytics");

// One line per candidate, so that whole lists compare as text and a mismatch prints readably. A
// candidate with a library name alone comes out as "name |  | ", which is how
// choosesAsTheShellWould spells the loader's own names.
QString shown(const PythonCandidate &candidate)
{
    return candidate.library + QStringLiteral(" | ") + candidate.executable + QStringLiteral(" | ") + candidate.home;
}

// What a program started by a test tells it: printed, and with `mode`
// appended to told.txt in its work folder too, since a restarted program's
// output goes nowhere the test reads.
void tell(const QString &folder, const QString &mode, const QString &line)
{
    // Written as UTF-8 because the parent test decodes it with fromUtf8. The flush matters:
    // standard output is a pipe here and buffered in blocks, so lines still in the buffer would be
    // lost if the test has to kill a program that hangs.
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
    if (mode.isEmpty())
        return;
    // Opened in append mode and closed again for each line, so the program that restarts and the
    // one it starts can both add to the file, the second after the lines of the first.
    // createsThenRunsAfterRestart counts on this when it waits for two "ended" lines.
    QFile told(QDir(folder).filePath(QStringLiteral("told.txt")));
    if (told.open(QIODevice::Append))
        told.write(line.toUtf8() + '\n');
}

// Answers every box the program shows, as a user would: Yes to a question,
// the CPU-only choice, OK to the rest; each told as "box=" and its lines.
void answerBoxes(const QString &folder, const QString &mode)
{
    // A modal box runs an event loop of its own inside the call that opened it, so the code that
    // opens a box cannot also answer it. A timer still fires in that inner loop. As a child of
    // qApp it goes away with the application.
    auto *answering = new QTimer(qApp);
    QObject::connect(answering, &QTimer::timeout, [folder, mode] {
        // Null when no modal window is open, and also when the modal window is some other kind of
        // dialog; both are left alone until the next tick.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Told before the click, because the click closes the box. A box of several lines becomes
        // one told line: "version 1.0.2", a line break and "Python ..." read "version 1.0.2 |
        // Python ...", which is the form the tests compare.
        tell(folder, mode, QStringLiteral("box=") + box->text().replace(u'\n', QStringLiteral(" | ")));
        // Yes goes first: button() gives null for a box without it, and only then does the loop
        // look at the texts. There the first match is kept, since later buttons are tested only
        // while no answer is set. A box with none of these buttons stays open and is told again at
        // each tick.
        QAbstractButton *answer = box->button(QMessageBox::Yes);
        for (QAbstractButton *button : box->buttons()) {
            if (!answer && (button->text() == u"CPU のみ (小さいダウンロード)" || button->text() == u"OK"))
                answer = button;
        }
        if (answer)
            answer->click();
    });
    answering->start(10);
}

// The program as the user starts it, in this process: once the window is
// shown, runs the detection script with Module Path empty, writes what the
// interpreter says of itself to facts.json in `folder`, prints what the
// window shows, and ends as the End button would. With `mode` "tell", it
// also tells the Python row's line, the log after the greeting, the picture
// shown and the version box; with "create", a program that does not run in
// the detection environment first makes it from the menu, answering the
// boxes as a user would, and restarts (which starts this again, as it was
// started), telling the log as it ends.
int runProgram(int argc, char *argv[], const QString &folder, const QString &mode)
{
    // Lives on this stack frame, which is enough because runOrvisk is called below and returns
    // only when the program has ended. The callback captures the folder and the mode by value and
    // gets the window and the interpreter as arguments.
    ProgramObserver observer;
    observer.shown = [folder, mode](InterpreterThread &python, TForm1 &form) {
        // These two lines come before everything else in each mode. The tests rely on the order:
        // they read the name at index 0 and the module path at index 1, and compare the rest from
        // index 2 on.
        tell(folder, mode, QStringLiteral("name=") + python.pythonName());
        tell(folder, mode,
             QStringLiteral("module path=") + form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->text());
        // Reads the log at the moment it is called, so a later call sees later lines. The first
        // three lines, the greeting, are cut off; a log of three lines or fewer gives an empty
        // list. It holds the window by reference and touches its widgets, so call it only on the
        // window's thread and while the window exists.
        const auto logAfterGreeting = [&form] {
            const QStringList lines =
                form.findChild<QPlainTextEdit *>(QStringLiteral("Memo2"))->toPlainText().split(u'\n');
            return lines.mid(3);
        };
        // Started before any action that can open a box, since an unanswered one would hold up the
        // program until the test's time limit. Without a mode no box is opened on purpose, so none
        // is answered.
        if (!mode.isEmpty())
            answerBoxes(folder, mode);
        // Where the menu's command is expected to make the environment. desktopEnvironment sets
        // XDG_DATA_HOME below the test's home folder, so the path comes out as
        // home/.local/share/orvisk/venv.
        const QString venv = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_DATA_HOME"))
                             + QStringLiteral("/orvisk/venv");
        // This condition ends the cycle. The restarted program gets the same arguments and arrives
        // here with mode "create" again, but its Python's name now holds the venv's path, so it
        // goes on to the detection instead of making the environment a second time.
        if (mode == u"create" && !python.pythonName().contains(venv)) {
            // The restart ends this program by quitting, so this is the last moment at which the
            // log is complete and the window can still be asked. The boxes were told when they
            // appeared; that is why the expected lines have both boxes first and the log lines
            // after them.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [folder, mode, logAfterGreeting] {
                // Drops what stands before the first space of a log line and keeps all the rest,
                // spaces included, so the expected texts need only the message itself.
                for (const QString &line : logAfterGreeting())
                    tell(folder, mode, QStringLiteral("log=") + line.section(u' ', 1));
                tell(folder, mode, QStringLiteral("ended"));
            });
            // The delay of zero puts the command off until control is back in the event loop.
            // Triggered directly, it would open its boxes, and run their inner loops, while the
            // program is still inside this callback. The return after it skips the detection,
            // which is the restarted program's part.
            QTimer::singleShot(0, form.findChild<QAction *>(QStringLiteral("createEnvironment1")), &QAction::trigger);
            return;
        }
        // The job runs on the interpreter's thread, so it must not touch the window itself. It
        // only passes the reference to the form on to invokeMethod, which uses it on the window's
        // thread.
        python.post([folder, mode, &form, logAfterGreeting](ScriptHost &host, const InterpreterThread::Job &) {
            const QDir work(folder);
            // The empty path stands for an empty Module Path field, so the package can only come
            // from the environment itself. The picture and the model are files the test has put
            // into its work folder beforehand.
            host.setVariable(ScriptHost::Variable::Path, QString());
            host.setVariable(ScriptHost::Variable::Image, work.filePath(QStringLiteral("picture.png")));
            host.setVariable(ScriptHost::Variable::Model, work.filePath(QStringLiteral("yolo11n.pt")));
            host.setVariable(ScriptHost::Variable::Threshold, 0.25);
            try {
                // A failing script is told and not passed on, so the facts are written and the
                // program still ends in the usual way. The row with a missing environment depends
                // on it: it expects the ModuleNotFoundError line and after that all the other
                // lines.
                host.executeScript(detectionScript(), QStringLiteral("<string>"));
            } catch (const Failure &failure) {
                tell(folder, mode, QStringLiteral("failure=") + failure.message());
            }
            // The path variable is used a second time, now to hand the probe script the name of
            // its output file. This has to come after the detection script, which must see it
            // empty.
            host.setVariable(ScriptHost::Variable::Path, work.filePath(QStringLiteral("facts.json")));
            // Runs in the same interpreter after the detection, so the script's global "result"
            // and the imported package can still be looked up. If the detection failed,
            // globals().get and getattr give None, which becomes null in the file, and the other
            // facts are still written.
            host.executeScript(
                {QStringLiteral("import json, sys"),
                 QStringLiteral("json.dump({'version': sys.version.split()[0], "
                                "'executable': sys.executable, 'prefix': sys.prefix, "
                                "'base_prefix': sys.base_prefix, 'path': sys.path, "
                                "'result': globals().get('result'), "
                                "'ultralytics': getattr(sys.modules.get('ultralytics'), '__file__', None)}, "
                                "open(path.value, 'w', encoding='utf-8'))")},
                QStringLiteral("<probe>"));
            // Back on the window's thread: what it shows, then End.
            QMetaObject::invokeMethod(
                &form,
                [&form, folder, mode, logAfterGreeting] {
                    if (!mode.isEmpty()) {
                        // The row shows an environment's text only when there is one; otherwise
                        // its message is the placeholder of the edit field inside the box. Telling
                        // whichever of the two is visible lets one expected "row=" line cover both
                        // cases.
                        auto *row = form.findChild<QComboBox *>(QStringLiteral("ComboBox2"));
                        tell(folder, mode,
                             QStringLiteral("row=")
                                 + (row->currentText().isEmpty() ? row->lineEdit()->placeholderText()
                                                                 : row->currentText()));
                        for (const QString &line : logAfterGreeting())
                            tell(folder, mode, QStringLiteral("log=") + line.section(u' ', 1));
                        tell(folder, mode, QStringLiteral("picture=") + form.picturePath());
                        // The call blocks in the box until the timer has clicked it away. The
                        // "box=" line therefore falls between "picture=" and "ended", as the tests
                        // expect.
                        form.version1Click(nullptr); // answered, and so told, by answerBoxes
                        tell(folder, mode, QStringLiteral("ended"));
                    }
                    // Ends the program through its own button, so that runOrvisk returns and the
                    // process exits with a code the test can check. It comes last, after
                    // everything is told. The call was queued, so the interpreter's job has not
                    // had to wait for it.
                    form.findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                },
                Qt::QueuedConnection);
        });
    };
    // Started as a user starts it without arguments: the first one would
    // be a picture to show. Started as a restart starts it, with the
    // arguments it hands on (this test's own, which start this again) and
    // the picture shown before, whose place no argument takes.
    const bool restarted = qEnvironmentVariableIsSet("ORVISK_REOPEN_PICTURE");
    return runOrvisk(restarted ? argc : 1, argv, observer);
}

// Starts the host as the program does, in the environment it was given, and
// prints how that went: the automatic order's notes first. With `only`, the
// host is given the candidate of the environment there alone, usable or not.
int startHost(const QString &only)
{
    // Both are declared outside the try block and before the host, so they are destroyed after it
    // and are there for as long as it can use them.
    OutputCapture capture;
    RecordingPrompts prompts;
    try {
        // The chosen environment is left empty, so this is the automatic order for the variables
        // and the current folder that the parent test has set.
        const StartingPython starting =
            startingPython(QProcessEnvironment::systemEnvironment(), QDir::currentPath(), QString());
        QList<PythonCandidate> candidates = starting.candidates;
        if (!only.isEmpty()) {
            // A list of one leaves the host nothing to fall back on, so the failure printed is the
            // one for this environment. When the probe yields no candidate at all, an empty one
            // takes its place and the host is still asked to start.
            candidates = {probePython(only).candidate.value_or(PythonCandidate{})};
        } else {
            // Printed before the host is made, so a note is the first line of the output and the
            // "started" line follows it, which is how the test reads them.
            for (const QString &note : starting.notes)
                std::printf("note=%s\n", qUtf8Printable(note));
        }
        // Starting happens in the constructor: a Python that cannot start leaves through the
        // Failure handler below, and the name is printed only for a host that runs. The host is
        // taken down again at the end of the try block.
        InterpreterThread host(candidates, {}, capture, prompts);
        std::printf("started %s\n", qUtf8Printable(host.pythonName()));
    } catch (const Failure &failure) {
        std::printf("failure=%s\n", qUtf8Printable(failure.message()));
    }
    // Zero for a failed start too. The caller judges by the printed line, not by the exit code.
    return 0;
}

// Resolves links in the path, because the tests compare paths as text with what Python reports,
// and a temporary folder may itself lie behind a link. For a path that does not exist the result
// is empty, so call it only once the folder is there.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Copies the files of `from` into `to`, folders included.
void copyTree(const QString &from, const QString &to)
{
    // Makes missing parents as well, which the user's site-packages need: nothing below the home
    // folder's .local exists at that point.
    QDir().mkpath(to);
    const QDir source(from);
    // Leaving out "." and ".." is what makes the recursion end; with "." in the list a folder
    // would be copied into itself again and again.
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            // Bytecode caches belong to the place and the Python version that wrote them, so the
            // copy goes without them and the Python under test compiles its own.
            if (entry.fileName() != u"__pycache__")
                copyTree(entry.filePath(), target);
        } else if (!QFile::copy(entry.filePath(), target)) {
            // QFile::copy does not overwrite, so a target that already exists ends up here too.
            // The whole test program stops, since a package copied in part would only show later
            // as a puzzling import error.
            qFatal("cannot copy %s", qPrintable(entry.filePath()));
        }
    }
}

// Replaces what the file held before. The QFile goes out of scope on return, which closes it and
// writes out its buffer, so a program started afterwards reads the whole content.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The environment of a program started from the desktop menu: nothing
// activated, the system's PATH, the user's folders in `home`.
QProcessEnvironment desktopEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries inside the loop does not disturb it.
    for (const QString &name : environment.keys()) {
        // The prefixes take out whole families of variables that steer Python, pip or pyenv. The
        // PIP_ ones would override the pip.conf of a test, and ORVISK_REOPEN_PICTURE would make
        // runProgram treat a first start as a restart.
        if (name.startsWith(QStringLiteral("PYTHON")) || name.startsWith(QStringLiteral("PIP_"))
            || name.startsWith(QStringLiteral("PYENV")) || name.startsWith(QStringLiteral("XDG_"))
            || name == u"VIRTUAL_ENV" || name == u"CONDA_PREFIX" || name == u"LD_LIBRARY_PATH"
            || name == u"YOLO_CONFIG_DIR" || name == u"ORVISK_REOPEN_PICTURE")
            environment.remove(name);
    }
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    // Both point below the given home, so settings and data stay within the test's folder. pip
    // looks for pip/pip.conf in XDG_CONFIG_HOME, and runProgram looks for orvisk/venv in
    // XDG_DATA_HOME.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return environment;
}

// True only if the program started, ended within two minutes, did not crash and returned 0. The
// order of the conditions matters, as status and code mean something only after the end. If the
// time runs out, the QProcess destructor kills the program. Its output goes straight to the test's
// own.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The tests of the search share one tree of fixtures, which is built once and afterwards only
// read. The tests that start a process each make a folder of their own, since they install
// packages and write results there. The processes they start are this same executable with a first
// argument that main looks at.
class TestPythonEnvironment : public QObject
{
    Q_OBJECT

private:
    FixtureFolder m_fixtures;
    QString m_root; // the fixtures' folder, with no link in its path

private slots:
    // Qt Test calls this once before the first test and runs none of them if a check in here
    // fails. Most entries below have a row in the data functions that needs exactly this shape, so
    // look for those rows before changing one.
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        m_root = canonical(m_fixtures.path());
        const Layout t(m_root);
        // The number is the minor version: 12 gives the library libpython3.12.so.1.0 that the rows
        // expect. An optional last argument names the folder of the library, and an empty one
        // makes a static build, an installation without a shared library.
        t.installation(QStringLiteral("opt/py312"), 12);
        t.installation(QStringLiteral("opt/py312b"), 12);
        t.installation(QStringLiteral("opt/py39"), 9);
        t.installation(QStringLiteral("opt/static"), 12, QString());
        // Debian keeps libpython in a folder named after the architecture, not directly in lib,
        // and the search has to find it there.
        t.installation(QStringLiteral("usr"), 11, QStringLiteral("lib/x86_64-linux-gnu"));
        t.installation(QStringLiteral("conda"), 10);
        t.folder(QStringLiteral("conda/conda-meta"));
        t.installation(QStringLiteral("condastatic"), 10, QString());
        t.folder(QStringLiteral("condastatic/conda-meta"));

        t.venv(QStringLiteral("venv312"), QStringLiteral("opt/py312"), 12, QStringLiteral("version = 3.12.1"));
        t.venv(QStringLiteral("virtualenv312"), QStringLiteral("opt/py312"), 12,
               QStringLiteral("version_info = 3.12.1.final.0"));
        t.venv(QStringLiteral("venvdeb"), QStringLiteral("usr"), 11, QStringLiteral("version = 3.11.2"));
        t.venv(QStringLiteral("venvstatic"), QStringLiteral("opt/static"), 12, QStringLiteral("version = 3.12.1"));
        // The home line alone makes this venv unusable. Its python3, linked further down, points
        // to an installation that exists, so the rows show that the base is taken from pyvenv.cfg
        // and not from the link.
        t.file(QStringLiteral("venvgone/pyvenv.cfg"), "home = /nowhere/bin\nversion = 3.12.1\n");
        // The two homes differ in version, 3.12 first and 3.9 second, so the library that is found
        // tells which line was read. The link and the site-packages folder below agree with the
        // first.
        t.file(QStringLiteral("venvtwohomes/pyvenv.cfg"),
               QStringLiteral("home = %1/bin\nhome = %2/bin\nversion = 3.12.1\n")
                   .arg(t.path(QStringLiteral("opt/py312")), t.path(QStringLiteral("opt/py39")))
                   .toUtf8());
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvtwohomes/bin/python3"));
        t.folder(QStringLiteral("venvtwohomes/lib/python3.12/site-packages"));
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvgone/bin/python3"));
        t.folder(QStringLiteral("venvfifo/bin"));
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvfifo/bin/python3"));
        // Opening a FIFO for reading waits until somebody writes to it, and here nobody does. A
        // search that opened this one would hang, so the row fails by never finishing. mkfifo
        // returns 0 on success.
        QCOMPARE(mkfifo(QFile::encodeName(t.path(QStringLiteral("venvfifo/pyvenv.cfg"))).constData(), 0600), 0);

        t.folder(QStringLiteral("empty"));
        t.link(t.path(QStringLiteral("opt/py39/bin/python3.9")), QStringLiteral("links/python3"));
        // Written without the executable flag, unlike the wrapper on the next line. The two rows
        // for them differ: a file that cannot run is skipped, while a script that can run ends the
        // search of PATH.
        t.file(QStringLiteral("noexec/python3"), binary);
        t.file(QStringLiteral("wrapper/python3"), "#!/bin/sh\nexec /opt/py312/bin/python3 \"$@\"\n", true);

        // A pyenv root: its shim, versions linked to installations (and to a
        // venv, as pyenv-virtualenv links its environments) and a global choice.
        t.file(QStringLiteral("pyenv/shims/python3"), "#!/usr/bin/env bash\nexec pyenv exec python3 \"$@\"\n", true);
        t.link(t.path(QStringLiteral("opt/py312")), QStringLiteral("pyenv/versions/3.12.1"));
        // The prefix 3.12 has to resolve to this one. As numbers 10 is greater than 9 and 1, but
        // as text "3.12.9" would sort last. Only 3.12.10 links to py312b, while 3.12.1 and 3.12.9
        // share py312, so the library in the result shows which version was picked.
        t.link(t.path(QStringLiteral("opt/py312b")), QStringLiteral("pyenv/versions/3.12.10"));
        t.link(t.path(QStringLiteral("opt/py312")), QStringLiteral("pyenv/versions/3.12.9"));
        // This one and 3.12.12t carry higher numbers than 3.12.10 but have a suffix, so neither
        // may win when only the prefix 3.12 is asked for.
        t.installation(QStringLiteral("pyenv/versions/3.12.11rc1"), 12);
        t.installation(QStringLiteral("pyenv/versions/3.12.12t"), 12);
        t.link(t.path(QStringLiteral("opt/py39")), QStringLiteral("pyenv/versions/3.9.18"));
        // A version's folder may be a venv instead of an installation. The home then has to come
        // from its pyvenv.cfg, which leads to py312.
        t.link(t.path(QStringLiteral("venv312")), QStringLiteral("pyenv/versions/project-env"));
        t.file(QStringLiteral("pyenv/version"), "3.9.18\n");
        // Holds a comment, an empty line, spaces around the name and a second version. The result
        // expected for it is 3.12.1, so the first two lines must be passed over and the spaces
        // trimmed. The folder sub/deeper below makes the search climb two levels to reach it.
        t.file(QStringLiteral("project/.python-version"), "# pinned for the project\n\n  3.12.1  \n3.9.18\n");
        t.folder(QStringLiteral("project/sub/deeper"));
        // A colon separates several versions. Here the first is installed and is taken; in the
        // next file 3.7.1 is not there, so 3.9.18 is used.
        t.file(QStringLiteral("listed/.python-version"), "3.12.1:3.11.7\n");
        t.file(QStringLiteral("listed-missing-first/.python-version"), "3.7.1:3.9.18\n");
    }

    void choosesAsTheShellWould_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value; $T is the fixtures' folder
        QTest::addColumn<QString>("folder");          // the current folder
        QTest::addColumn<QStringList>("expected");    // before the loader's names: library | executable | home

        // Builds the same "library | executable | home" text as shown(). The $T in it is replaced
        // by the test function, as the rows are written without knowing the folder.
        const auto at = [](const char *library, const char *executable, const char *home) {
            return QString::fromUtf8(library) + QStringLiteral(" | ") + QString::fromUtf8(executable)
                   + QStringLiteral(" | ") + QString::fromUtf8(home);
        };
        const char *py312 = "$T/opt/py312/lib/libpython3.12.so.1.0";
        const char *py39 = "$T/opt/py39/lib/libpython3.9.so.1.0";
        const char *debian = "$T/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0";
        const QString venv312 = at(py312, "$T/venv312/bin/python3", "$T/opt/py312");
        const QString conda = at("$T/conda/lib/libpython3.10.so.1.0", "$T/conda/bin/python3", "$T/conda");
        const QString usr = at(debian, "$T/usr/bin/python3", "$T/usr");
        const QString shimmed = "PATH=$T/pyenv/shims:$T/usr/bin";
        // A current folder with neither a python3 nor a .python-version in it, for the rows where
        // the current folder should have no say. A pyenv row that starts here without other
        // variables falls through to the global version file.
        const QString none = "$T/empty";

        // clang-format off
        QTest::newRow("nothing active") << QStringList{"PATH=$T/empty"} << none << QStringList{};
        QTest::newRow("no PATH at all") << QStringList{} << none << QStringList{};

        // Only the venv is expected although usr/bin is on PATH as well. The first python3 on PATH
        // is the venv's again, so it is not listed twice, and the search does not go on to the one
        // behind it.
        QTest::newRow("activated venv") << QStringList{"VIRTUAL_ENV=$T/venv312", "PATH=$T/venv312/bin:$T/usr/bin"} << none
                                        << QStringList{venv312};
        QTest::newRow("virtualenv's version_info") << QStringList{"VIRTUAL_ENV=$T/virtualenv312"} << none
                                                   << QStringList{at(py312, "$T/virtualenv312/bin/python3", "$T/opt/py312")};
        QTest::newRow("venv of Debian's python3") << QStringList{"VIRTUAL_ENV=$T/venvdeb"} << none
                                                  << QStringList{at(debian, "$T/venvdeb/bin/python3", "$T/usr")};
        // Relative to the current folder: from $T/empty, ../venv312 is $T/venv312, and the
        // candidate is expected with the plain path, without the dots.
        QTest::newRow("relative VIRTUAL_ENV") << QStringList{"VIRTUAL_ENV=../venv312"} << none << QStringList{venv312};
        QTest::newRow("venv of a static build passed over") << QStringList{"VIRTUAL_ENV=$T/venvstatic", "CONDA_PREFIX=$T/conda"}
                                                            << none << QStringList{conda};
        QTest::newRow("two home lines: the first, as CPython reads them")
            << QStringList{"VIRTUAL_ENV=$T/venvtwohomes"} << none
            << QStringList{at(py312, "$T/venvtwohomes/bin/python3", "$T/opt/py312")};
        QTest::newRow("venv whose base is gone") << QStringList{"VIRTUAL_ENV=$T/venvgone"} << none << QStringList{};
        QTest::newRow("no pyvenv.cfg") << QStringList{"VIRTUAL_ENV=$T/empty"} << none << QStringList{};
        // Never read, so never waited on: CPython's site module does not take it for a venv either.
        QTest::newRow("a FIFO for pyvenv.cfg") << QStringList{"VIRTUAL_ENV=$T/venvfifo", "PATH=$T/venvfifo/bin"} << none
                                               << QStringList{at(py312, "$T/venvfifo/bin/python3", "$T/opt/py312")};

        QTest::newRow("conda environment") << QStringList{"CONDA_PREFIX=$T/conda", "PATH=$T/conda/bin"} << none
                                           << QStringList{conda};
        QTest::newRow("conda without a shared library") << QStringList{"CONDA_PREFIX=$T/condastatic", "PATH=$T/opt/py39/bin"}
                                                        << none << QStringList{at(py39, "$T/opt/py39/bin/python3", "$T/opt/py39")};
        // The variables are given in the reverse of the expected order, so the result shows that
        // the kind of environment sets the order, not the order in which they were inserted.
        QTest::newRow("venv, conda and PATH in this order")
            << QStringList{"PATH=$T/usr/bin", "CONDA_PREFIX=$T/conda", "VIRTUAL_ENV=$T/venv312"} << none
            << QStringList{venv312, conda, usr};

        QTest::newRow("installation's own binary") << QStringList{"PATH=$T/empty:$T/opt/py39/bin:$T/usr/bin"} << none
                                                   << QStringList{at(py39, "$T/opt/py39/bin/python3", "$T/opt/py39")};
        // The executable stays the link's own path, as the shell would run it, while the home
        // comes from the installation the link leads to.
        QTest::newRow("a link to an installation's binary") << QStringList{"PATH=$T/links"} << none
                                                            << QStringList{at(py39, "$T/links/python3", "$T/opt/py39")};
        QTest::newRow("Debian's layout") << QStringList{"PATH=$T/usr/bin"} << none << QStringList{usr};
        // VIRTUAL_ENV is not set, yet the pyvenv.cfg beside this python3 still decides the home:
        // $T/usr, not the venv's folder.
        QTest::newRow("a venv's python3, not activated") << QStringList{"PATH=$T/venvdeb/bin"} << none
                                                         << QStringList{at(debian, "$T/venvdeb/bin/python3", "$T/usr")};
        // Both entries count from the current folder, $T/opt/py39. The empty one means that folder
        // itself, which has no python3 directly in it, and "bin" gives opt/py39/bin.
        QTest::newRow("relative and empty PATH entries") << QStringList{"PATH=:bin"} << "$T/opt/py39"
                                                         << QStringList{at(py39, "$T/opt/py39/bin/python3", "$T/opt/py39")};
        QTest::newRow("a python3 that cannot run is skipped") << QStringList{"PATH=$T/noexec:$T/usr/bin"} << none
                                                              << QStringList{usr};
        // The shell would run this wrapper, and what it starts cannot be read from the file. So
        // /usr behind it is not offered either: it is not the Python the user would get.
        QTest::newRow("a wrapper script says nothing") << QStringList{"PATH=$T/wrapper:$T/usr/bin"} << none
                                                       << QStringList{};
        // Same rule as for the wrapper: the shell would run the static build, which has no library
        // to load, and the python3 further along PATH does not take its place.
        QTest::newRow("a static build first on PATH") << QStringList{"PATH=$T/opt/static/bin:$T/usr/bin"} << none
                                                      << QStringList{};

        QTest::newRow("pyenv: PYENV_VERSION") << QStringList{shimmed, "PYENV_VERSION=3.12.1"} << none
                                              << QStringList{at(py312, "$T/pyenv/versions/3.12.1/bin/python3", "$T/opt/py312")};
        QTest::newRow("pyenv: the newest release of a prefix")
            << QStringList{shimmed, "PYENV_VERSION=3.12"} << none
            << QStringList{at("$T/opt/py312b/lib/libpython3.12.so.1.0", "$T/pyenv/versions/3.12.10/bin/python3", "$T/opt/py312b")};
        QTest::newRow("pyenv: python- before the version") << QStringList{shimmed, "PYENV_VERSION=python-3.9.18"} << none
                                                           << QStringList{at(py39, "$T/pyenv/versions/3.9.18/bin/python3", "$T/opt/py39")};
        QTest::newRow("pyenv: .python-version above the current folder") << QStringList{shimmed} << "$T/project/sub/deeper"
                                                                         << QStringList{at(py312, "$T/pyenv/versions/3.12.1/bin/python3", "$T/opt/py312")};
        // The current folder here has no version file, so 3.12.1 can only have come from
        // $T/project. Without PYENV_DIR the global file would give 3.9.18, as the next row shows.
        QTest::newRow("pyenv: PYENV_DIR before the current folder")
            << QStringList{shimmed, "PYENV_DIR=$T/project"} << none
            << QStringList{at(py312, "$T/pyenv/versions/3.12.1/bin/python3", "$T/opt/py312")};
        QTest::newRow("pyenv: the global version file") << QStringList{shimmed} << none
                                                        << QStringList{at(py39, "$T/pyenv/versions/3.9.18/bin/python3", "$T/opt/py39")};
        QTest::newRow("pyenv: system is the next python3 on PATH") << QStringList{shimmed, "PYENV_VERSION=system"} << none
                                                                   << QStringList{usr};
        // Once PYENV_VERSION is set, the global file is not asked, although the 3.9.18 it names is
        // installed. The search goes on to the next python3 on PATH that is not a shim.
        QTest::newRow("pyenv: a version not installed") << QStringList{shimmed, "PYENV_VERSION=3.7.1"} << none
                                                        << QStringList{usr};
        QTest::newRow("pyenv: the first of several that is there")
            << QStringList{shimmed, "PYENV_VERSION=3.7.1:3.9.18:3.12.1"} << none
            << QStringList{at(py39, "$T/pyenv/versions/3.9.18/bin/python3", "$T/opt/py39")};
        QTest::newRow("pyenv: an environment of pyenv-virtualenv")
            << QStringList{shimmed, "PYENV_VERSION=project-env"} << none
            << QStringList{at(py312, "$T/pyenv/versions/project-env/bin/python3", "$T/opt/py312")};
        QTest::newRow("pyenv: .python-version holding a list")
            << QStringList{shimmed} << "$T/listed"
            << QStringList{at(py312, "$T/pyenv/versions/3.12.1/bin/python3", "$T/opt/py312")};
        QTest::newRow("pyenv: .python-version holding a list, the first not installed")
            << QStringList{shimmed} << "$T/listed-missing-first"
            << QStringList{at(py39, "$T/pyenv/versions/3.9.18/bin/python3", "$T/opt/py39")};
        // Seen from pyenv/versions, the first name leads to $T/opt/py39, and the second is its
        // whole path. Both exist, but neither is the name of a version, so the result is the same
        // as for a version that is not installed.
        QTest::newRow("pyenv: a name that climbs out of versions")
            << QStringList{shimmed, "PYENV_VERSION=../../opt/py39:$T/opt/py39"} << none << QStringList{usr};
        // clang-format on
    }

    void choosesAsTheShellWould()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        QProcessEnvironment variables;
        // Splits at the first "=" only, so a value may hold further ones. Replacing $T in the
        // value turns every path of a PATH list at once.
        for (const QString &entry : environment)
            variables.insert(entry.section(u'=', 0, 0), QString(entry.section(u'=', 1)).replace("$T", m_root));
        QStringList found;
        for (const PythonCandidate &candidate : pythonCandidates(variables, folder.replace("$T", m_root)))
            found << shown(candidate);
        for (QString &line : expected)
            line.replace("$T", m_root);
        // The loader's names follow in every row, with neither executable nor home. A row with an
        // empty list therefore still checks something: that nothing but these names is offered.
        for (const QString &name : cpython::PythonLibrary::defaultCandidates())
            expected << name + QStringLiteral(" |  | ");
        // Compares the whole list, so an extra candidate or a different order fails as much as a
        // missing one.
        QCOMPARE(found, expected);
    }

    // The environment chosen in the window is tried first where its files
    // show it can start; else the log says why, and the automatic order runs.
    void chosenEnvironmentFirst_data()
    {
        QTest::addColumn<QString>("chosen");    // $T is the fixtures' folder
        QTest::addColumn<QString>("first");     // the first candidate: library | executable | home
        QTest::addColumn<QStringList>("notes"); // the log's lines of it

        const QString debian =
            QStringLiteral("$T/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0 | $T/usr/bin/python3 | $T/usr");
        // Fills in both texts with one call of arg(), which replaces %1 and %2 in a single pass,
        // so nothing inside the path can be taken for a placeholder. The $T stays in and is
        // replaced by the test function.
        const auto refused = [](const char *path, const char16_t *reason) {
            return QStringList{
                u"選択した Python 環境を読み込めませんでした: %1 (%2)。自動で選んだ環境を使います"_qs.arg(
                    QString::fromUtf8(path), QString::fromUtf16(reason))};
        };
        // clang-format off
        QTest::newRow("nothing chosen") << "" << debian << QStringList{};
        QTest::newRow("a venv's folder")
            << "$T/venv312" << "$T/opt/py312/lib/libpython3.12.so.1.0 | $T/venv312/bin/python3 | $T/opt/py312" << QStringList{};
        QTest::newRow("a venv's python3")
            << "$T/venv312/bin/python3" << "$T/opt/py312/lib/libpython3.12.so.1.0 | $T/venv312/bin/python3 | $T/opt/py312"
            << QStringList{};
        // The executable is expected under the name that was chosen, python3.9, and not changed to
        // python3.
        QTest::newRow("an installation's own binary")
            << "$T/opt/py39/bin/python3.9" << "$T/opt/py39/lib/libpython3.9.so.1.0 | $T/opt/py39/bin/python3.9 | $T/opt/py39"
            << QStringList{};
        QTest::newRow("a conda environment")
            << "$T/conda" << "$T/conda/lib/libpython3.10.so.1.0 | $T/conda/bin/python3 | $T/conda" << QStringList{};
        QTest::newRow("gone") << "$T/gone" << debian << refused("$T/gone", u"見つかりません");
        QTest::newRow("no shared library") << "$T/venvstatic" << debian << refused("$T/venvstatic", u"共有ライブラリがありません");
        QTest::newRow("its base gone") << "$T/venvgone" << debian << refused("$T/venvgone", u"元の Python が見つかりません");
        QTest::newRow("not an environment") << "$T/empty" << debian << refused("$T/empty", u"Python 環境ではありません");
        // clang-format on
    }

    void chosenEnvironmentFirst()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, first);
        QFETCH(QStringList, notes);
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/usr/bin"));
        const StartingPython starting =
            startingPython(variables, m_root + QStringLiteral("/empty"), chosen.replace("$T", m_root));
        // The only python3 on this PATH is Debian's, so a choice that is refused has to leave that
        // one in first place. value(0) gives an empty candidate for an empty list, which fails the
        // comparison instead of ending the program.
        QCOMPARE(shown(starting.candidates.value(0)), first.replace("$T", m_root));
        for (QString &note : notes)
            note.replace("$T", m_root);
        QCOMPARE(starting.notes, notes);
        // Each once, the automatic order after the chosen one.
        QStringList all;
        for (const PythonCandidate &candidate : starting.candidates)
            all << shown(candidate);
        // removeDuplicates returns how many entries it took out, so 0 means that each candidate
        // was there once.
        QCOMPARE(all.removeDuplicates(), 0);
        QVERIFY(all.contains(
            QStringLiteral("$T/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0 | $T/usr/bin/python3 | $T/usr")
                .replace("$T", m_root)));
    }

    // A chosen environment whose files look right but whose library the
    // loader passed over (another one loaded): the log says so once started.
    void chosenThatDidNotLoadIsNoted()
    {
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/usr/bin"));
        const QString venv = m_root + QStringLiteral("/venv312");
        const StartingPython starting = startingPython(variables, m_root, venv);
        // The library that loaded is the one the chosen venv stands for, so there is nothing to
        // say. The second call names another library and gets the message, and the third has no
        // choice to report on, whatever was loaded.
        QCOMPARE(chosenNotLoaded(starting, m_root + QStringLiteral("/opt/py312/lib/libpython3.12.so.1.0")),
                 std::nullopt);
        QCOMPARE(
            chosenNotLoaded(starting, m_root + QStringLiteral("/usr/lib/x86_64-linux-gnu/libpython3.11.so.1.0"))
                .value_or(QString()),
            u"選択した Python 環境を読み込めませんでした: %1 (ライブラリを読み込めませんでした)。自動で選んだ環境を使います"_qs
                .arg(venv));
        QCOMPARE(chosenNotLoaded(startingPython(variables, m_root, QString()), QStringLiteral("/any")), std::nullopt);
    }

    // CPython's own words say only that the site module failed: the failure
    // names the venv's file that it could not read. The automatic order
    // passes such a venv over, says why, and starts the next Python.
    void venvSettingsThatAreNotUtf8Named()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            QSKIP("no /usr/bin/python3 on this machine");
        FixtureFolder folder;
        // The space in the name shows that the path comes through whole, both on the command line
        // and in the messages compared below.
        const QString venv = canonical(folder.path()) + QStringLiteral("/my venv");
        QVERIFY(run(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), venv}));
        QFile config(venv + QStringLiteral("/pyvenv.cfg"));
        QVERIFY(config.open(QIODevice::Append));
        // The byte E9 is é in Latin-1. In UTF-8 it opens a sequence of three bytes, and the comma
        // after it cannot continue one, so the text is invalid. It stands in a comment line, so
        // the settings themselves are unchanged. The comma also ends the escape, which would
        // otherwise take in following hex digits.
        config.write("# caf\xe9, as an editor in Latin-1 saved it\n");
        // Writes the buffered line out before the programs below read the file.
        config.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With PYTHONHOME set, Python would take its folders from there, and the result would no
        // longer depend on the venv.
        environment.remove(QStringLiteral("PYTHONHOME"));
        environment.insert(QStringLiteral("VIRTUAL_ENV"), venv);
        environment.insert(QStringLiteral("PATH"), venv + QStringLiteral("/bin:/usr/bin:/bin"));
        QProcess program;
        program.setProcessEnvironment(environment);
        // First with this venv as the only candidate, so that the start has to fail and the
        // message can be compared in full.
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start"), venv});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()),
                 QStringLiteral("failure=Python initialization failed: Failed to import the site module "
                                "(%1/pyvenv.cfg is not UTF-8 text)\n")
                     .arg(venv));

        // The same QProcess again, with the same environment. Without a folder the automatic order
        // runs, and the earlier output has already been read, so only the lines of the second run
        // are compared.
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start")});
        QVERIFY(program.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.value(0),
                 u"note=Python 環境を飛ばしました: %1 (pyvenv.cfg が UTF-8 テキストではありません)"_qs.arg(venv));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("started Python 3.")), qPrintable(lines.value(1)));
        QVERIFY2(!lines.value(1).contains(venv), qPrintable(lines.value(1)));
    }

    // Started as from the desktop menu (nothing activated, Module Path
    // empty), with the environment chosen in the settings file.
    void chosenThroughTheSettingsFile_data()
    {
        QTest::addColumn<QString>("chosen");   // $H the home folder
        QTest::addColumn<QString>("prefix");   // sys.prefix of the Python that ran
        QTest::addColumn<QStringList>("told"); // the row, the log, the version box, as the program told them

        // $V and $P are filled in after the run, since the Python's version is known only from
        // facts.json.
        const QString version = QStringLiteral("box=version 1.0.2 | Python $V ($P)");
        // clang-format off
        QTest::newRow("a venv with the package")
            << "$H/yolo-env" << "$H/yolo-env"
            << QStringList{u"row=~/yolo-env — Python $V, ultralytics 8.3.28"_qs, "picture=",
                           version + ", ultralytics 8.3.28 | Model: $M", "ended"};
        // The program falls back to Debian's Python, which is expected to have no ultralytics, so
        // the detection fails. That line comes first because the script runs before the window is
        // asked for its row and log.
        QTest::newRow("gone: the automatic order")
            << "$H/gone-env" << "/usr"
            << QStringList{"failure=ModuleNotFoundError: No module named 'ultralytics'", u"row=~/gone-env (見つかりません)"_qs,
                           u"log=選択した Python 環境を読み込めませんでした: $H/gone-env (見つかりません)。自動で選んだ環境を使います"_qs,
                           "picture=", version + " | Model: $M", "ended"};
        // clang-format on
    }

    void chosenThroughTheSettingsFile()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, prefix);
        QFETCH(QStringList, told);
        const QString library = pythonLibraryFor(QStringLiteral("debian"));
        if (library.isEmpty() || !QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            QSKIP("no Debian python3 on this machine");

        FixtureFolder folder;
        const QString root = canonical(folder.path());
        const Layout t(root);
        const QString home = t.path(QStringLiteral("home"));
        const QString work = t.path(QStringLiteral("work"));
        t.folder(QStringLiteral("work"));
        const QString venv = home + QStringLiteral("/yolo-env");
        QVERIFY(run(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), venv}));
        // Finds the name of the version folder, such as python3.11, without having to know which
        // version Debian's python3 is.
        const QString sitePackages =
            QDir(venv + QStringLiteral("/lib")).entryList({QStringLiteral("python3.*")}).value(0);
        const QString packages = venv + QStringLiteral("/lib/") + sitePackages + QStringLiteral("/site-packages");
        // The venv was made without pip, so the packages are put in place by hand.
        copyTree(standIn, packages + QStringLiteral("/ultralytics"));
        // An installed package has such a folder beside it, with the version in its name; 8.3.28
        // is the version the row and the version box are expected to show. Layout takes paths
        // relative to its root, hence relativeFilePath.
        t.folder(QDir(root).relativeFilePath(packages + QStringLiteral("/ultralytics-8.3.28.dist-info")));
        t.file(QDir(root).relativeFilePath(packages + QStringLiteral("/numpy/__init__.py")), numpyStub);
        QImage(8, 8, QImage::Format_RGB32).save(work + QStringLiteral("/picture.png"), "PNG");
        // What the test's package is to find in picture.png: one box, whose last number, 16, is
        // the key of "dog" in the model file written next. Hence the count of 1 expected below,
        // and the class name "dog" where a test checks it.
        t.file(QStringLiteral("work/picture.png.boxes.json"), "{\"boxes\": [[1, 2, 30, 40, 0.75, 16]]}");
        t.file(QStringLiteral("work/yolo11n.pt"), "{\"16\": \"dog\"}");

        // The settings file lies beside the executable and bears its name. The program started
        // below is this same executable, so it reads the file written here.
        const QString settings = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
        const auto expand = [&](QString text) {
            return text.replace("$H", home)
                .replace("$M", QCoreApplication::applicationDirPath() + QStringLiteral("/yolo11n.pt"));
        };
        writeFile(settings, "[python]\nenvironment=" + expand(chosen).toUtf8() + '\n');
        QProcessEnvironment environment = desktopEnvironment(home);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home);
        // Errors appear in the test's own output, while standard output stays with the QProcess so
        // that its lines can be compared.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--program"), work, QStringLiteral("tell")});
        const bool ended = program.waitForFinished(60000);
        if (!ended)
            program.kill();
        // Removed before the checks, because a failing check returns from the function at once. A
        // file left behind would choose an environment for the programs of later tests.
        QFile::remove(settings);
        QVERIFY(ended);
        QCOMPARE(program.exitCode(), 0);

        QFile factsFile(work + QStringLiteral("/facts.json"));
        QVERIFY(factsFile.open(QIODevice::ReadOnly));
        const QJsonObject facts = QJsonDocument::fromJson(factsFile.readAll()).object();
        QCOMPARE(facts.value("prefix").toString(), expand(prefix));
        const QString pythonVersion = facts.value("version").toString();
        // Only the row with the package has a result to look at; in the other the import failed
        // and these facts are null.
        if (prefix != u"/usr") {
            // The package came from the chosen venv, with Module Path empty.
            QCOMPARE(facts.value("ultralytics").toString(), packages + QStringLiteral("/ultralytics/__init__.py"));
            QCOMPARE(facts.value("result").toObject().value("count").toInt(), 1);
        }
        // The last line ends with a line break, so split() leaves an empty string at the end,
        // which has to go before the lists are compared.
        QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
        lines.removeAll(QString());
        for (QString &line : told)
            line = expand(line).replace("$V", pythonVersion).replace("$P", expand(prefix));
        QCOMPARE(lines.mid(2), told);
        QCOMPARE(lines.value(0), QStringLiteral("name=Python %1 (%2)").arg(pythonVersion, expand(prefix)));
    }

    // From the menu to a first detection without a terminal: the detection
    // environment made by the window from a folder of wheels (pip's own
    // configuration names it), the restart agreed to, and the program
    // started again runs the detection in it, with the picture shown before.
    void createsThenRunsAfterRestart()
    {
        // Debian can have python3 without the package that lets venv install pip, and making the
        // environment needs that part. The path is that of 3.11, the version whose site-packages
        // folder is expected at the end.
        if (!QFileInfo(QStringLiteral("/usr/lib/python3.11/ensurepip/__main__.py")).exists()
            || pythonLibraryFor(QStringLiteral("debian")).isEmpty())
            QSKIP("no Debian python3 with its venv module on this machine");
        FixtureFolder folder;
        const QString root = canonical(folder.path());
        const Layout t(root);
        const QString home = t.path(QStringLiteral("home"));
        const QString work = t.path(QStringLiteral("work"));
        const QString wheels = t.path(QStringLiteral("wheels"));
        t.folder(QStringLiteral("work"));
        t.folder(QStringLiteral("wheels"));
        writeStandInWheels(wheels, standIn);
        // pip reads this from XDG_CONFIG_HOME. With no-index it asks no server, and find-links
        // makes the folder of wheels its only source, so the test runs without a network.
        t.file(QStringLiteral("home/.config/pip/pip.conf"),
               "[global]\nno-index = true\nfind-links = " + wheels.toUtf8() + '\n');
        QImage(8, 8, QImage::Format_RGB32).save(work + QStringLiteral("/picture.png"), "PNG");
        t.file(QStringLiteral("work/picture.png.boxes.json"), "{\"boxes\": [[1, 2, 30, 40, 0.75, 16]]}");
        t.file(QStringLiteral("work/yolo11n.pt"), "{\"16\": \"dog\"}");

        const QString settings = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
        // A settings file left from elsewhere could already choose an environment, and then the
        // first program would not start with Debian's Python.
        QFile::remove(settings);
        QProcessEnvironment environment = desktopEnvironment(home);
        // Serves two purposes. It names the picture that must still be shown after the restart,
        // and it makes runProgram pass on its full argument list even at this first start, so the
        // restart can hand on "--program", the folder and "create".
        environment.insert(QStringLiteral("ORVISK_REOPEN_PICTURE"), work + QStringLiteral("/picture.png"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--program"), work, QStringLiteral("create")});
        const bool ended = program.waitForFinished(300000);
        if (!ended)
            program.kill();
        QVERIFY(ended);
        QCOMPARE(program.exitCode(), 0);
        // The program it started runs on, detached: it tells through the file.
        const auto told = [&work] {
            QFile file(work + QStringLiteral("/told.txt"));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n') : QStringList();
        };
        // One "ended" comes from the program that made the environment, the other from the one it
        // started. The second is told after the detection and after facts.json is written, so the
        // facts can be read once both are there.
        QTRY_VERIFY_WITH_TIMEOUT(told().count(QStringLiteral("ended")) == 2, 120000);
        QFile::remove(settings);

        const QString venv = home + QStringLiteral("/.local/share/orvisk/venv");
        const QStringList lines = told();
        // The index of the first line of the restarted program. With name and module path at 0 and
        // 1 and the seven expected lines at 2 to 8, the first "ended" is at 8, restart is 9, and
        // mid(2, 7) takes exactly those seven.
        const qsizetype restart = lines.indexOf(QStringLiteral("ended")) + 1;
        // The second word of "name=Python 3.11.2 (/usr)", for example, is 3.11.2.
        const QString version = lines.value(0).section(u' ', 1, 1); // of Debian's python3, which made the venv
        QCOMPARE(lines.value(0), QStringLiteral("name=Python %1 (/usr)").arg(version));
        QCOMPARE(
            lines.mid(2, restart - 2),
            (QStringList{
                u"box=検出用の Python 環境を ~/.local/share/orvisk/venv に Python %1 で作成し、ultralytics をインストールします。PyTorch はどちらにしますか?"_qs
                    .arg(version),
                u"box=Python 環境を切り替えるには Orvisk を再起動します。今すぐ再起動しますか?"_qs,
                u"log=検出用の Python 環境を作成中: "_qs + venv, u"log=ダウンロード中"_qs, u"log=インストール中"_qs,
                u"log=検出用の Python 環境を作成しました: %1 (ultralytics 8.3.28)"_qs.arg(venv), "ended"}));
        QCOMPARE(lines.value(restart), QStringLiteral("name=Python %1 (%2)").arg(version, venv));
        // Looked up anywhere among the lines, because only the presence of the row matters here,
        // not what the second program tells before or after it.
        QVERIFY2(lines.contains(u"row=~/.local/share/orvisk/venv — Python %1, ultralytics 8.3.28"_qs.arg(version)),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(QStringLiteral("picture=") + work + QStringLiteral("/picture.png")));

        QFile factsFile(work + QStringLiteral("/facts.json"));
        QVERIFY(factsFile.open(QIODevice::ReadOnly));
        const QJsonObject facts = QJsonDocument::fromJson(factsFile.readAll()).object();
        QCOMPARE(facts.value("prefix").toString(), venv);
        QVERIFY(
            facts.value("ultralytics").toString().startsWith(venv + QStringLiteral("/lib/python3.11/site-packages/")));
        QCOMPARE(facts.value("result")
                     .toObject()
                     .value("detections")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("class_name")
                     .toString(),
                 QStringLiteral("dog"));
    }

    void startsAsTheEnvironmentsPython_data()
    {
        // $B is the interpreter's installation, $E the environment made of
        // it, $T the row's folder, $H the user's home, $V "3.Y".
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("python");     // "3.8" ... "3.13", "debian"
        QTest::addColumn<QString>("executable"); // sys.executable
        QTest::addColumn<QString>("prefix");     // sys.prefix, and the folder the version box names
        QTest::addColumn<QString>("basePrefix"); // sys.base_prefix
        QTest::addColumn<QString>("packages");   // where the stand-in package and numpy are, and only there

        const QString envPackages = QStringLiteral("$E/lib/python$V/site-packages");
        // Rows that run an installation directly get their packages here, in the user's own
        // site-packages below the test's home. The machine's installation is not written to, and
        // the package can still be found with Module Path empty.
        const QString userPackages = QStringLiteral("$H/.local/lib/python$V/site-packages");
        // clang-format off
        QTest::newRow("venv of Debian's python3") << "venv" << "debian" << "$E/bin/python3" << "$E" << "$B" << envPackages;
        QTest::newRow("venv of 3.8") << "venv" << "3.8" << "$E/bin/python3" << "$E" << "$B" << envPackages;
        QTest::newRow("venv of 3.13") << "venv" << "3.13" << "$E/bin/python3" << "$E" << "$B" << envPackages;
        // Prefix and base prefix are the same here, unlike in the venv rows: a conda environment
        // is an installation of its own and has no base behind it.
        QTest::newRow("conda-style prefix of 3.10") << "conda" << "3.10" << "$E/bin/python3" << "$E" << "$E" << envPackages;
        QTest::newRow("pyenv shim, PYENV_VERSION") << "pyenv-version" << "3.13" << "$T/pyenv/versions/$N/bin/python3"
                                                   << "$B" << "$B" << userPackages;
        QTest::newRow("pyenv shim, .python-version") << "pyenv-local" << "3.12" << "$T/pyenv/versions/$N/bin/python3"
                                                     << "$B" << "$B" << userPackages;
        QTest::newRow("pyenv shim, system") << "pyenv-system" << "debian" << "/usr/bin/python3" << "$B" << "$B"
                                            << userPackages;
        QTest::newRow("another installation first on PATH") << "path" << "3.9" << "$B/bin/python3" << "$B" << "$B"
                                                            << userPackages;
        QTest::newRow("no shared library: the next step") << "static" << "3.10" << "$B/bin/python3" << "$B" << "$B"
                                                          << userPackages;
        // The home is a link to the installation and not its real path, so sys.prefix shows that
        // PYTHONHOME was followed: found through PATH, it would be $B.
        QTest::newRow("PYTHONHOME wins") << "pythonhome" << "3.11" << "$B/bin/python3" << "$T/home-link"
                                         << "$T/home-link" << userPackages;
        QTest::newRow("LD_LIBRARY_PATH through the loader") << "loader" << "3.13" << "$B/bin/python$V" << "$B" << "$B" << userPackages;
        // clang-format on
    }

    void startsAsTheEnvironmentsPython()
    {
        QFETCH(QString, setup);
        QFETCH(QString, python);
        QFETCH(QString, executable);
        QFETCH(QString, prefix);
        QFETCH(QString, basePrefix);
        QFETCH(QString, packages);

        const QString library = pythonLibraryFor(python);
        if (library.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no CPython %1 shared library on this machine").arg(python)));
        const bool debian = python == u"debian";
        // The library of an installation lies in its lib folder, so the folder above that is the
        // base: .../3.12.1/lib/.. becomes .../3.12.1. Debian's lies deeper, below the
        // architecture's folder, so its base is given directly.
        const QString base = debian ? QStringLiteral("/usr") : canonical(QFileInfo(library).path() + "/..");
        const QString baseName = QFileInfo(base).fileName(); // "3.12.1": the name pyenv knows it by
        // For Debian the version is read from the library's name: "libpython3.11.so.1.0" cut
        // before its second dot is "libpython3.11", and without the nine letters of "libpython"
        // that leaves "3.11".
        const QString version = debian ? QFileInfo(library).fileName().section(u'.', 0, 1).sliced(9)
                                       : QStringLiteral("3.") + python.section(u'.', 1, 1);

        FixtureFolder folder;
        const QString root = canonical(folder.path());
        const Layout t(root);
        const QString home = t.path(QStringLiteral("home"));
        QString environmentFolder = t.path(QStringLiteral("env"));
        QString current = t.path(QStringLiteral("work"));
        t.folder(QStringLiteral("work"));
        t.folder(QStringLiteral("home"));
        t.folder(QStringLiteral("empty"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Whatever is active in the shell that runs the tests must not decide the result.
        // PYTHONPATH could supply another package, and PYTHONNOUSERSITE would hide the user's
        // site-packages that many rows depend on. PATH is not in the list because each setup below
        // sets its own.
        for (const char *name :
             {"VIRTUAL_ENV", "CONDA_PREFIX", "PYENV_VERSION", "PYENV_DIR", "PYENV_ROOT", "PYTHONHOME", "PYTHONPATH",
              "PYTHONUSERBASE", "PYTHONNOUSERSITE", "PYTHONSTARTUP", "LD_LIBRARY_PATH", "YOLO_CONFIG_DIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), t.path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), t.path(QStringLiteral("home/.local/share")));
        const QString system = QStringLiteral(":/usr/bin:/bin");
        const QString python3 = debian ? QStringLiteral("/usr/bin/python3") : base + QStringLiteral("/bin/python3");

        if (setup == u"venv") {
            QVERIFY(run(python3, {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"),
                                  environmentFolder}));
            environment.insert(QStringLiteral("VIRTUAL_ENV"), environmentFolder);
            environment.insert(QStringLiteral("PATH"), environmentFolder + QStringLiteral("/bin") + system);
        } else if (setup == u"conda") {
            // Hard links: a copy of the whole installation in a moment.
            QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-al"), base, environmentFolder})
                    || run(QStringLiteral("cp"), {QStringLiteral("-a"), base, environmentFolder}));
            t.file(QStringLiteral("env/conda-meta/history"), "==> 2024-01-01 00:00:00 <==\n");
            environment.insert(QStringLiteral("CONDA_PREFIX"), environmentFolder);
            environment.insert(QStringLiteral("PATH"), environmentFolder + QStringLiteral("/bin") + system);
        } else if (setup.startsWith(QStringLiteral("pyenv-"))) {
            t.file(QStringLiteral("pyenv/shims/python3"), "#!/usr/bin/env bash\nexec pyenv exec python3 \"$@\"\n",
                   true);
            t.folder(QStringLiteral("pyenv/versions"));
            // Debian's Python is not one of pyenv's versions; its row reaches it through "system"
            // in the global version file.
            if (!debian)
                t.link(base, QStringLiteral("pyenv/versions/") + baseName);
            environment.insert(QStringLiteral("PATH"), t.path(QStringLiteral("pyenv/shims")) + system);
            if (setup == u"pyenv-version") {
                // A prefix such as 3.13, not the full name of the folder, so this row also goes
                // through the choice of a release. The .python-version row writes the full name.
                environment.insert(QStringLiteral("PYENV_VERSION"), python);
            } else if (setup == u"pyenv-local") {
                t.file(QStringLiteral("work/.python-version"), baseName.toUtf8() + '\n');
                t.folder(QStringLiteral("work/sub"));
                // One level below the version file, so that it has to be found by climbing from
                // the current folder.
                current = t.path(QStringLiteral("work/sub"));
            } else {
                t.file(QStringLiteral("pyenv/version"), "system\n");
            }
        } else if (setup == u"path") {
            environment.insert(QStringLiteral("PATH"), base + QStringLiteral("/bin") + system);
        } else if (setup == u"static") {
            // The digits after "3.", so "3.10" gives 10. Having no shared library, this conda
            // prefix has to be passed over for the installation on PATH.
            t.installation(QStringLiteral("static"), version.sliced(2).toInt(), QString());
            t.folder(QStringLiteral("static/conda-meta"));
            environment.insert(QStringLiteral("CONDA_PREFIX"), t.path(QStringLiteral("static")));
            environment.insert(QStringLiteral("PATH"), base + QStringLiteral("/bin") + system);
        } else if (setup == u"pythonhome") {
            t.link(base, QStringLiteral("home-link"));
            environment.insert(QStringLiteral("PYTHONHOME"), t.path(QStringLiteral("home-link")));
            environment.insert(QStringLiteral("PATH"), base + QStringLiteral("/bin") + system);
        } else if (setup == u"loader") {
            // The only python3 on PATH is a venv of a static build: passed
            // over, and no prefix of the library the loader finds.
            const int minor = version.sliced(2).toInt();
            t.installation(QStringLiteral("static"), minor, QString());
            t.venv(QStringLiteral("static-venv"), QStringLiteral("static"), minor,
                   QStringLiteral("version = %1.0").arg(version));
            environment.insert(QStringLiteral("PATH"), t.path(QStringLiteral("static-venv/bin")));
            // With no usable python3 on PATH, only the loader is left: it looks for libpython by
            // name in this folder. The executable expected for this row is then the versioned name
            // in the installation, bin/python$V.
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), base + QStringLiteral("/lib"));
        }

        // Replaces the placeholders one after another in a copy of the text. The packages column
        // needs it before the program runs, and the expected facts need it afterwards.
        const auto expand = [&](QString text) {
            return text.replace("$B", base)
                .replace("$E", environmentFolder)
                .replace("$T", root)
                .replace("$H", home)
                .replace("$V", version)
                .replace("$N", baseName);
        };
        const QString sitePackages = expand(packages);
        copyTree(standIn, sitePackages + QStringLiteral("/ultralytics"));
        t.file(QDir(root).relativeFilePath(sitePackages + QStringLiteral("/numpy/__init__.py")), numpyStub);
        const Layout work(t.path(QStringLiteral("work")));
        QImage(8, 8, QImage::Format_RGB32).save(work.path(QStringLiteral("picture.png")), "PNG");
        work.file(QStringLiteral("picture.png.boxes.json"), "{\"boxes\": [[1, 2, 30, 40, 0.75, 16]]}");
        work.file(QStringLiteral("yolo11n.pt"), "{\"16\": \"dog\"}");

        // The settings file of a first start, wherever the program keeps it.
        const QString settings = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
        QFile::remove(settings);
        QProcess program;
        program.setProcessEnvironment(environment);
        // The work folder, except for the .python-version row, which starts in its subfolder.
        program.setWorkingDirectory(current);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // No mode is given, so the program prints only the name and the module path, plus a
        // failure if there is one. No box is opened and told.txt is not written.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--program"), t.path(QStringLiteral("work"))});
        const bool ended = program.waitForFinished(60000);
        if (!ended)
            program.kill();
        QFile::remove(settings);
        QVERIFY(ended);
        QCOMPARE(program.exitCode(), 0);
        const QStringList shownLines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');

        QFile factsFile(work.path(QStringLiteral("facts.json")));
        QVERIFY(factsFile.open(QIODevice::ReadOnly));
        const QJsonObject facts = QJsonDocument::fromJson(factsFile.readAll()).object();
        // The dot after the version keeps a longer number from matching: "3.1." would not fit
        // "3.13.0", while "3.13." does.
        QVERIFY2(facts.value("version").toString().startsWith(version + u'.'),
                 qPrintable(facts.value("version").toString()));
        QCOMPARE(facts.value("executable").toString(), expand(executable));
        QCOMPARE(facts.value("prefix").toString(), expand(prefix));
        QCOMPARE(facts.value("base_prefix").toString(), expand(basePrefix));

        // The package came from the environment, with Module Path empty:
        // its site-packages lies on the path before the entry Module Path adds.
        QCOMPARE(facts.value("ultralytics").toString(), sitePackages + QStringLiteral("/ultralytics/__init__.py"));
        const QStringList path = facts.value("path").toVariant().toStringList();
        QCOMPARE(path.constLast(), QString());
        // indexOf gives -1 for a folder that is not on the path. The empty entry was just shown to
        // be the last, so a hit here lies before it.
        QVERIFY(path.indexOf(sitePackages) >= 0);
        const QJsonObject result = facts.value("result").toObject();
        QCOMPARE(result.value("count").toInt(), 1);
        QCOMPARE(result.value("detections").toArray().at(0).toObject().value("class_name").toString(),
                 QStringLiteral("dog"));

        // The version box's second line, and Module Path's default on a first start.
        QCOMPARE(shownLines.value(0),
                 QStringLiteral("name=Python %1 (%2)").arg(facts.value("version").toString(), expand(prefix)));
        // On a first start without settings, Module Path is filled with the user's site-packages
        // for the version that runs, such as .local/lib/python3.13/site-packages below the home
        // folder.
        QCOMPARE(shownLines.value(1),
                 QStringLiteral("module path=%1/.local/lib/python%2/site-packages").arg(home, version));
        // The empty text after the last line break. A "failure=" line from the detection would
        // stand here, so this also checks that the script ran through.
        QCOMPARE(shownLines.value(2), QString());
    }
};

// One executable plays three parts: the tests, the whole program for "--program", and the bare
// host for "--start". The tests start it again through applicationFilePath, which gives each run a
// fresh interpreter. The first two checks come before the application object is made, because a
// process may have only one and runOrvisk needs its own.
int main(int argc, char *argv[])
{
    // The folder is required, so "--program" alone is left to Qt Test's argument handling. The
    // mode is optional and empty when missing.
    if (argc > 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv, QString::fromLocal8Bit(argv[2]),
                          argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    // Works with and without a folder: without one the automatic order is used.
    if (argc >= 2 && qstrcmp(argv[1], "--start") == 0)
        return startHost(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    // The tests open no windows in this process, so the application object without a GUI is
    // enough. It has to exist before they run, as they ask it for the path of the executable.
    QCoreApplication application(argc, argv);
    TestPythonEnvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pythonenvironment.moc"
