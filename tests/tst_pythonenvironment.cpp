// Which Python the program runs. First the search itself, over fixture
// folders laid out as venv, virtualenv, conda, pyenv and installations lay
// them out; then the whole program, started in environments made of the
// machine's own interpreters, one process each, since an interpreter starts
// only once per process.

#include "app/Unit1.h"
#include "app/program.h"
#include "common/failure.h"
#include "detectionrun/detectionrun.h"
#include "fixturefolder.h"
#include "pythonlibraries.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "scripthost/pythonenvironment.h"
#include "scripthost/scripthost.h"
#include "testpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <sys/stat.h>

namespace {

const QString standIn = testpaths::pythonFolder() + QStringLiteral("/ultralytics");

// What the detection stand-in takes from numpy, for the interpreters that
// have none: float32 values in nested lists.
constexpr char numpyStub[] = R"("""Test stand-in for numpy: the little the detection stand-in uses."""
import struct

float32 = "float32"


def asarray(data, dtype=None):
    if isinstance(data, (list, tuple)):
        return [asarray(item, dtype) for item in data]
    return struct.unpack("f", struct.pack("f", float(data)))[0]
)";

// The start of an ELF file: what tells an installation's binary from a script.
const QByteArray binary("\177ELF");

QString shown(const PythonCandidate &candidate)
{
    return candidate.library + QStringLiteral(" | ") + candidate.executable + QStringLiteral(" | ") + candidate.home;
}

// Files under one root, made as the tools make them.
class Layout
{
public:
    explicit Layout(const QString &root) : m_root(root) {}

    QString path(const QString &relative) const { return m_root + u'/' + relative; }

    void folder(const QString &relative) const
    {
        if (!QDir().mkpath(path(relative)))
            qFatal("cannot make %s", qPrintable(path(relative)));
    }

    void file(const QString &relative, const QByteArray &content = {}, bool executable = false) const
    {
        folder(QFileInfo(relative).path());
        QFile file(path(relative));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path(relative)));
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }

    void link(const QString &target, const QString &relative) const
    {
        folder(QFileInfo(relative).path());
        if (!QFile::link(target, path(relative)))
            qFatal("cannot link %s", qPrintable(path(relative)));
    }

    // 3.minor at `prefix`: its binary with python3 beside it, its standard
    // library's landmark and its shared library in `libraryFolder` (a static
    // one where that is empty).
    void installation(const QString &prefix, int minor, const QString &libraryFolder = QStringLiteral("lib")) const
    {
        const QString versioned = QStringLiteral("python3.%1").arg(minor);
        file(prefix + QStringLiteral("/bin/") + versioned, binary, true);
        link(path(prefix + QStringLiteral("/bin/") + versioned), prefix + QStringLiteral("/bin/python3"));
        file(prefix + QStringLiteral("/lib/%1/os.py").arg(versioned));
        if (libraryFolder.isEmpty())
            file(prefix + QStringLiteral("/lib/libpython3.%1.a").arg(minor));
        else
            file(prefix + u'/' + libraryFolder + QStringLiteral("/libpython3.%1.so.1.0").arg(minor));
    }

    // A venv at `at` of the installation at `base`, as `python -m venv` makes
    // it; `version` is the line that names the version.
    void venv(const QString &at, const QString &base, int minor, const QString &version) const
    {
        file(at + QStringLiteral("/pyvenv.cfg"),
             QStringLiteral("home = %1/bin\ninclude-system-site-packages = false\n%2\n")
                 .arg(path(base), version)
                 .toUtf8());
        link(path(base + QStringLiteral("/bin/python3")), at + QStringLiteral("/bin/python3"));
        folder(at + QStringLiteral("/lib/python3.%1/site-packages").arg(minor));
    }

private:
    QString m_root;
};

// The program as the user starts it, in this process: once the window is
// shown, runs the detection script with Module Path empty, writes what the
// interpreter says of itself to facts.json in `folder`, prints what the
// window shows, and ends as the End button would.
int runProgram(int argc, char *argv[], const QString &folder)
{
    ProgramObserver observer;
    observer.shown = [folder](InterpreterThread &python, TForm1 &form) {
        std::printf("name=%s\n", qUtf8Printable(python.pythonName()));
        std::printf("module path=%s\n", qUtf8Printable(form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->text()));
        QPushButton *end = form.findChild<QPushButton *>(QStringLiteral("Button2"));
        python.post([folder, end](ScriptHost &host, const InterpreterThread::Job &) {
            const QDir work(folder);
            host.setVariable(ScriptHost::Variable::Path, QString());
            host.setVariable(ScriptHost::Variable::Image, work.filePath(QStringLiteral("picture.png")));
            host.setVariable(ScriptHost::Variable::Model, work.filePath(QStringLiteral("yolo11n.pt")));
            host.setVariable(ScriptHost::Variable::Threshold, 0.25);
            try {
                host.executeScript(detectionScript(), QStringLiteral("<string>"));
            } catch (const Failure &failure) {
                std::printf("failure=%s\n", qUtf8Printable(failure.message()));
            }
            host.setVariable(ScriptHost::Variable::Path, work.filePath(QStringLiteral("facts.json")));
            host.executeScript(
                {QStringLiteral("import json, sys"),
                 QStringLiteral("json.dump({'version': sys.version.split()[0], "
                                "'executable': sys.executable, 'prefix': sys.prefix, "
                                "'base_prefix': sys.base_prefix, 'path': sys.path, "
                                "'result': globals().get('result'), "
                                "'ultralytics': getattr(sys.modules.get('ultralytics'), '__file__', None)}, "
                                "open(path.value, 'w', encoding='utf-8'))")},
                QStringLiteral("<probe>"));
            std::fflush(stdout);
            QMetaObject::invokeMethod(end, &QPushButton::click, Qt::QueuedConnection);
        });
    };
    return runOrvisk(argc, argv, observer);
}

// Starts the host as the program does, in the environment it was given, and
// prints how that went.
int startHost()
{
    OutputCapture capture;
    RecordingPrompts prompts;
    try {
        InterpreterThread host(pythonCandidates(QProcessEnvironment::systemEnvironment(), QDir::currentPath()), {},
                               capture, prompts);
        std::printf("started %s\n", qUtf8Printable(host.pythonName()));
    } catch (const Failure &failure) {
        std::printf("failure=%s\n", qUtf8Printable(failure.message()));
    }
    return 0;
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Copies the files of `from` into `to`, folders included.
void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (entry.fileName() != u"__pycache__")
                copyTree(entry.filePath(), target);
        } else if (!QFile::copy(entry.filePath(), target)) {
            qFatal("cannot copy %s", qPrintable(entry.filePath()));
        }
    }
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestPythonEnvironment : public QObject
{
    Q_OBJECT

private:
    FixtureFolder m_fixtures;
    QString m_root; // the fixtures' folder, with no link in its path

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        m_root = canonical(m_fixtures.path());
        const Layout t(m_root);
        t.installation(QStringLiteral("opt/py312"), 12);
        t.installation(QStringLiteral("opt/py312b"), 12);
        t.installation(QStringLiteral("opt/py39"), 9);
        t.installation(QStringLiteral("opt/static"), 12, QString());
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
        t.file(QStringLiteral("venvgone/pyvenv.cfg"), "home = /nowhere/bin\nversion = 3.12.1\n");
        t.file(QStringLiteral("venvtwohomes/pyvenv.cfg"),
               QStringLiteral("home = %1/bin\nhome = %2/bin\nversion = 3.12.1\n")
                   .arg(t.path(QStringLiteral("opt/py312")), t.path(QStringLiteral("opt/py39")))
                   .toUtf8());
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvtwohomes/bin/python3"));
        t.folder(QStringLiteral("venvtwohomes/lib/python3.12/site-packages"));
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvgone/bin/python3"));
        t.folder(QStringLiteral("venvfifo/bin"));
        t.link(t.path(QStringLiteral("opt/py312/bin/python3")), QStringLiteral("venvfifo/bin/python3"));
        QCOMPARE(mkfifo(QFile::encodeName(t.path(QStringLiteral("venvfifo/pyvenv.cfg"))).constData(), 0600), 0);

        t.folder(QStringLiteral("empty"));
        t.link(t.path(QStringLiteral("opt/py39/bin/python3.9")), QStringLiteral("links/python3"));
        t.file(QStringLiteral("noexec/python3"), binary);
        t.file(QStringLiteral("wrapper/python3"), "#!/bin/sh\nexec /opt/py312/bin/python3 \"$@\"\n", true);

        // A pyenv root: its shim, versions linked to installations (and to a
        // venv, as pyenv-virtualenv links its environments) and a global choice.
        t.file(QStringLiteral("pyenv/shims/python3"), "#!/usr/bin/env bash\nexec pyenv exec python3 \"$@\"\n", true);
        t.link(t.path(QStringLiteral("opt/py312")), QStringLiteral("pyenv/versions/3.12.1"));
        t.link(t.path(QStringLiteral("opt/py312b")), QStringLiteral("pyenv/versions/3.12.10"));
        t.link(t.path(QStringLiteral("opt/py312")), QStringLiteral("pyenv/versions/3.12.9"));
        t.installation(QStringLiteral("pyenv/versions/3.12.11rc1"), 12);
        t.installation(QStringLiteral("pyenv/versions/3.12.12t"), 12);
        t.link(t.path(QStringLiteral("opt/py39")), QStringLiteral("pyenv/versions/3.9.18"));
        t.link(t.path(QStringLiteral("venv312")), QStringLiteral("pyenv/versions/project-env"));
        t.file(QStringLiteral("pyenv/version"), "3.9.18\n");
        t.file(QStringLiteral("project/.python-version"), "# pinned for the project\n\n  3.12.1  \n3.9.18\n");
        t.folder(QStringLiteral("project/sub/deeper"));
        t.file(QStringLiteral("listed/.python-version"), "3.12.1:3.11.7\n");
        t.file(QStringLiteral("listed-missing-first/.python-version"), "3.7.1:3.9.18\n");
    }

    void choosesAsTheShellWould_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value; $T is the fixtures' folder
        QTest::addColumn<QString>("folder");          // the current folder
        QTest::addColumn<QStringList>("expected");    // before the loader's names: library | executable | home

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
        const QString none = "$T/empty";

        // clang-format off
        QTest::newRow("nothing active") << QStringList{"PATH=$T/empty"} << none << QStringList{};
        QTest::newRow("no PATH at all") << QStringList{} << none << QStringList{};

        QTest::newRow("activated venv") << QStringList{"VIRTUAL_ENV=$T/venv312", "PATH=$T/venv312/bin:$T/usr/bin"} << none
                                        << QStringList{venv312};
        QTest::newRow("virtualenv's version_info") << QStringList{"VIRTUAL_ENV=$T/virtualenv312"} << none
                                                   << QStringList{at(py312, "$T/virtualenv312/bin/python3", "$T/opt/py312")};
        QTest::newRow("venv of Debian's python3") << QStringList{"VIRTUAL_ENV=$T/venvdeb"} << none
                                                  << QStringList{at(debian, "$T/venvdeb/bin/python3", "$T/usr")};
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
        QTest::newRow("venv, conda and PATH in this order")
            << QStringList{"PATH=$T/usr/bin", "CONDA_PREFIX=$T/conda", "VIRTUAL_ENV=$T/venv312"} << none
            << QStringList{venv312, conda, usr};

        QTest::newRow("installation's own binary") << QStringList{"PATH=$T/empty:$T/opt/py39/bin:$T/usr/bin"} << none
                                                   << QStringList{at(py39, "$T/opt/py39/bin/python3", "$T/opt/py39")};
        QTest::newRow("a link to an installation's binary") << QStringList{"PATH=$T/links"} << none
                                                            << QStringList{at(py39, "$T/links/python3", "$T/opt/py39")};
        QTest::newRow("Debian's layout") << QStringList{"PATH=$T/usr/bin"} << none << QStringList{usr};
        QTest::newRow("a venv's python3, not activated") << QStringList{"PATH=$T/venvdeb/bin"} << none
                                                         << QStringList{at(debian, "$T/venvdeb/bin/python3", "$T/usr")};
        QTest::newRow("relative and empty PATH entries") << QStringList{"PATH=:bin"} << "$T/opt/py39"
                                                         << QStringList{at(py39, "$T/opt/py39/bin/python3", "$T/opt/py39")};
        QTest::newRow("a python3 that cannot run is skipped") << QStringList{"PATH=$T/noexec:$T/usr/bin"} << none
                                                              << QStringList{usr};
        QTest::newRow("a wrapper script says nothing") << QStringList{"PATH=$T/wrapper:$T/usr/bin"} << none
                                                       << QStringList{};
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
        QTest::newRow("pyenv: PYENV_DIR before the current folder")
            << QStringList{shimmed, "PYENV_DIR=$T/project"} << none
            << QStringList{at(py312, "$T/pyenv/versions/3.12.1/bin/python3", "$T/opt/py312")};
        QTest::newRow("pyenv: the global version file") << QStringList{shimmed} << none
                                                        << QStringList{at(py39, "$T/pyenv/versions/3.9.18/bin/python3", "$T/opt/py39")};
        QTest::newRow("pyenv: system is the next python3 on PATH") << QStringList{shimmed, "PYENV_VERSION=system"} << none
                                                                   << QStringList{usr};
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
        for (const QString &entry : environment)
            variables.insert(entry.section(u'=', 0, 0), QString(entry.section(u'=', 1)).replace("$T", m_root));
        QStringList found;
        for (const PythonCandidate &candidate : pythonCandidates(variables, folder.replace("$T", m_root)))
            found << shown(candidate);
        for (QString &line : expected)
            line.replace("$T", m_root);
        for (const QString &name : cpython::PythonLibrary::defaultCandidates())
            expected << name + QStringLiteral(" |  | ");
        QCOMPARE(found, expected);
    }

    // CPython's own words say only that the site module failed: the failure
    // names the venv's file that it could not read.
    void venvSettingsThatAreNotUtf8Named()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            QSKIP("no /usr/bin/python3 on this machine");
        FixtureFolder folder;
        const QString venv = canonical(folder.path()) + QStringLiteral("/my venv");
        QVERIFY(run(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), venv}));
        QFile config(venv + QStringLiteral("/pyvenv.cfg"));
        QVERIFY(config.open(QIODevice::Append));
        config.write("# caf\xe9, as an editor in Latin-1 saved it\n");
        config.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PYTHONHOME"));
        environment.insert(QStringLiteral("VIRTUAL_ENV"), venv);
        environment.insert(QStringLiteral("PATH"), venv + QStringLiteral("/bin:/usr/bin:/bin"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start")});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()),
                 QStringLiteral("failure=Python initialization failed: Failed to import the site module "
                                "(%1/pyvenv.cfg is not UTF-8 text)\n")
                     .arg(venv));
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
        const QString userPackages = QStringLiteral("$H/.local/lib/python$V/site-packages");
        // clang-format off
        QTest::newRow("venv of Debian's python3") << "venv" << "debian" << "$E/bin/python3" << "$E" << "$B" << envPackages;
        QTest::newRow("venv of 3.8") << "venv" << "3.8" << "$E/bin/python3" << "$E" << "$B" << envPackages;
        QTest::newRow("venv of 3.13") << "venv" << "3.13" << "$E/bin/python3" << "$E" << "$B" << envPackages;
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
        const QString base = debian ? QStringLiteral("/usr") : canonical(QFileInfo(library).path() + "/..");
        const QString baseName = QFileInfo(base).fileName(); // "3.12.1": the name pyenv knows it by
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
            if (!debian)
                t.link(base, QStringLiteral("pyenv/versions/") + baseName);
            environment.insert(QStringLiteral("PATH"), t.path(QStringLiteral("pyenv/shims")) + system);
            if (setup == u"pyenv-version") {
                environment.insert(QStringLiteral("PYENV_VERSION"), python);
            } else if (setup == u"pyenv-local") {
                t.file(QStringLiteral("work/.python-version"), baseName.toUtf8() + '\n');
                t.folder(QStringLiteral("work/sub"));
                current = t.path(QStringLiteral("work/sub"));
            } else {
                t.file(QStringLiteral("pyenv/version"), "system\n");
            }
        } else if (setup == u"path") {
            environment.insert(QStringLiteral("PATH"), base + QStringLiteral("/bin") + system);
        } else if (setup == u"static") {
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
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), base + QStringLiteral("/lib"));
        }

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
        program.setWorkingDirectory(current);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
        QVERIFY(path.indexOf(sitePackages) >= 0);
        const QJsonObject result = facts.value("result").toObject();
        QCOMPARE(result.value("count").toInt(), 1);
        QCOMPARE(result.value("detections").toArray().at(0).toObject().value("class_name").toString(),
                 QStringLiteral("dog"));

        // The version box's second line, and Module Path's default on a first start.
        QCOMPARE(shownLines.value(0),
                 QStringLiteral("name=Python %1 (%2)").arg(facts.value("version").toString(), expand(prefix)));
        QCOMPARE(shownLines.value(1),
                 QStringLiteral("module path=%1/.local/lib/python%2/site-packages").arg(home, version));
        QCOMPARE(shownLines.value(2), QString());
    }
};

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "--program") == 0)
        return runProgram(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && qstrcmp(argv[1], "--start") == 0)
        return startHost();
    QCoreApplication application(argc, argv);
    TestPythonEnvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pythonenvironment.moc"
