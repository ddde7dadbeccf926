// The detection environment made by child processes: a venv of Debian's
// python3, then pip installing the stand-in from a folder of wheels the test
// writes (no index is ever asked). Cancelled or failed, nothing is left.

#include "environments/environmentcreation.h"
#include "standinwheels.h"
#include "testpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QString standIn = testpaths::pythonFolder() + QStringLiteral("/ultralytics");

// Long enough for ensurepip and pip on a busy machine.
constexpr int deadlineMs = 300000;

// Debian's python3 as an installation's own binary, with its standard library.
struct SystemPython
{
    QString executable;
    QString standardLibrary;
};

std::optional<SystemPython> systemPython()
{
    const QFileInfo python(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath());
    const QString library = QStringLiteral("/usr/lib/") + python.fileName();
    if (!python.isExecutable() || !QFileInfo::exists(library + QStringLiteral("/ensurepip/__main__.py")))
        return std::nullopt;
    return SystemPython{python.filePath(), library};
}

// The processes whose command line names `path`.
QStringList processesNaming(const QString &path)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(path.toUtf8()))
            found << pid;
    }
    return found;
}

// One creation and everything it told.
struct Watched
{
    EnvironmentCreation creation;
    QStringList phases;
    QStringList statuses;
    std::optional<EnvironmentCreation::Outcome> outcome;

    Watched()
    {
        QObject::connect(&creation, &EnvironmentCreation::phaseStarted,
                         [this](const QString &line) { phases << line; });
        QObject::connect(&creation, &EnvironmentCreation::statusChanged,
                         [this](const QString &status) { statuses << status; });
        QObject::connect(&creation, &EnvironmentCreation::finished,
                         [this](const EnvironmentCreation::Outcome &ended) { outcome = ended; });
    }
};

} // namespace

class TestEnvironmentCreation : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_wheels;
    std::optional<SystemPython> m_python;

    // A request for a venv at `venv`, pip reading `wheels` alone.
    EnvironmentCreation::Request request(const QString &venv, const QString &wheels) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QStringLiteral("PIP_")) || name.startsWith(QStringLiteral("PYTHON"))
                || name == u"VIRTUAL_ENV")
                environment.remove(name);
        }
        environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("PIP_CONFIG_FILE"), QStringLiteral("/dev/null"));
        environment.insert(QStringLiteral("PIP_NO_INDEX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PIP_FIND_LINKS"), wheels);
        return {m_python->executable, m_python->standardLibrary, venv, EnvironmentCreation::Torch::CpuOnly,
                environment};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_python = systemPython();
        if (!m_python)
            QSKIP("no /usr/bin/python3 with its venv module on this machine");
        m_wheels = m_folder.filePath(QStringLiteral("wheels"));
        QVERIFY(QDir().mkpath(m_wheels));
        writeStandInWheels(m_wheels, standIn);
    }

    void makesTheEnvironment()
    {
        const QString venv = m_folder.filePath(QStringLiteral("data/orvisk/venv"));
        Watched run;
        QCOMPARE(run.creation.start(request(venv, m_wheels)), std::nullopt);
        QVERIFY(run.creation.running());
        QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), deadlineMs);

        QVERIFY2(run.outcome->succeeded, qPrintable(run.outcome->failure));
        QCOMPARE(run.outcome->folder, venv);
        QCOMPARE(run.outcome->ultralytics, standInVersion);
        QVERIFY(!run.creation.running());
        QCOMPARE(run.phases, (QStringList{u"検出用の Python 環境を作成中: "_qs + venv, u"ダウンロード中"_qs,
                                          u"インストール中"_qs}));
        // The phase, then pip's last line with it; hidden at the end.
        QCOMPARE(run.statuses.constFirst(), u"環境を作成中"_qs);
        QVERIFY2(run.statuses.contains(u"ダウンロード中: Looking in links: "_qs + m_wheels),
                 qPrintable(run.statuses.join(u'\n')));
        QVERIFY2(run.statuses.contains(u"インストール中: Installing collected packages: numpy, ultralytics"_qs),
                 qPrintable(run.statuses.join(u'\n')));
        QCOMPARE(run.statuses.constLast(), QString());

        // The venv's own Python imports what the detection script imports.
        QProcess python;
        python.start(venv + QStringLiteral("/bin/python"),
                     {QStringLiteral("-c"), QStringLiteral("import numpy, ultralytics.models; print('ok')")});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.readAllStandardOutput(), QByteArray("ok\n"));

        // A second one is not made over it.
        Watched again;
        QCOMPARE(again.creation.start(request(venv, m_wheels)).value_or(QString()),
                 u"検出用の Python 環境はすでにあります: "_qs + venv);
        QVERIFY(!again.creation.running());
    }

    // Cancelled before the venv is begun, or while pip and a process it
    // started are at work (a package's code that never ends, run in the
    // venv's Python): every process of the step ends and nothing of the
    // folder is left.
    void cancelLeavesNothing_data()
    {
        QTest::addColumn<bool>("whilePipWorks");
        QTest::newRow("as the venv is begun") << false;
        QTest::newRow("pip and its child at work") << true;
    }

    void cancelLeavesNothing()
    {
        QFETCH(bool, whilePipWorks);
        const QString venv = m_folder.filePath(QStringLiteral("cancelled %1/venv").arg(QTest::currentDataTag()));
        EnvironmentCreation::Request stuck = request(venv, m_wheels);
        if (whilePipWorks) {
            const QString hang = m_folder.filePath(QStringLiteral("hang"));
            QVERIFY(QDir().mkpath(hang));
            QFile site(hang + QStringLiteral("/sitecustomize.py"));
            QVERIFY(site.open(QIODevice::WriteOnly));
            // The child goes without PYTHONPATH, or each child would start
            // another; each waits only while its parent lives, so that
            // nothing outlives a test that crashed before its cancel.
            site.write("import os, subprocess, sys\n"
                       "wait = ('import os, time\\nparent = os.getppid()\\n'\n"
                       "        'while os.getppid() == parent: time.sleep(0.2)')\n"
                       "if sys.prefix != sys.base_prefix:  # in the venv: pip\n"
                       "    alone = {k: v for k, v in os.environ.items() if k != 'PYTHONPATH'}\n"
                       "    subprocess.Popen([sys.executable, '-c', wait], env=alone)\n"
                       "    exec(wait)\n"
                       "    os._exit(1)\n");
            site.close();
            stuck.environment.insert(QStringLiteral("PYTHONPATH"), hang);
        }
        Watched run;
        QObject::connect(&run.creation, &EnvironmentCreation::statusChanged, [&](const QString &line) {
            if (!whilePipWorks && line == u"環境を作成中")
                run.creation.cancel();
        });
        QCOMPARE(run.creation.start(stuck), std::nullopt);
        if (whilePipWorks) {
            const QString python = venv + QStringLiteral("/bin/python");
            // pip and the process it started, once the venv was made.
            QTRY_VERIFY_WITH_TIMEOUT(run.phases.size() == 2 && processesNaming(python).size() == 2, deadlineMs);
            QVERIFY(!run.outcome);
            run.creation.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), deadlineMs);

        QVERIFY(run.outcome->cancelled);
        QVERIFY(!run.outcome->succeeded);
        QVERIFY(!run.creation.running());
        QVERIFY(!QFileInfo::exists(venv));
        QCOMPARE(processesNaming(venv), QStringList());
        QCOMPARE(run.phases.size(), whilePipWorks ? 2 : 1);
        QCOMPARE(run.statuses.constLast(), QString());
    }

    // pip's own last error line, as where the index cannot be reached; the
    // half-made venv is removed.
    void pipsFailureIsTold()
    {
        const QString venv = m_folder.filePath(QStringLiteral("failed/venv"));
        const QString noWheels = m_folder.filePath(QStringLiteral("no wheels"));
        QVERIFY(QDir().mkpath(noWheels));
        Watched run;
        QCOMPARE(run.creation.start(request(venv, noWheels)), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), deadlineMs);

        QVERIFY(!run.outcome->succeeded);
        QVERIFY(!run.outcome->cancelled);
        QCOMPARE(
            run.outcome->failure,
            u"検出用の Python 環境を作成できませんでした: ERROR: No matching distribution found for ultralytics"_qs);
        QVERIFY(!QFileInfo::exists(venv));
    }

    // Where the Python in use has no venv module (Debian's python3-venv is
    // not installed) nothing is started.
    void withoutTheVenvModule()
    {
        const QString library = m_folder.filePath(QStringLiteral("stdlib-without-venv"));
        QVERIFY(QDir().mkpath(library + QStringLiteral("/venv")));
        QFile(library + QStringLiteral("/venv/__init__.py")).open(QIODevice::WriteOnly);
        const QString venv = m_folder.filePath(QStringLiteral("no venv module/venv"));
        EnvironmentCreation::Request without = request(venv, m_wheels);
        without.standardLibrary = library;
        Watched run;
        QCOMPARE(run.creation.start(without).value_or(QString()),
                 u"検出用の Python 環境を作成できませんでした: Python の venv モジュールがありません。Debian では "
                 "python3-venv パッケージが必要です: sudo apt install python3-venv"_qs);
        QVERIFY(!run.creation.running());
        QVERIFY(run.phases.isEmpty());
        QVERIFY(!QFileInfo::exists(venv));
    }

    // What a failed step printed, as the user reads it.
    void failureMessages_data()
    {
        QTest::addColumn<QStringList>("output");
        QTest::addColumn<QString>("message");
        const QString prefix = u"検出用の Python 環境を作成できませんでした: "_qs;
        // clang-format off
        QTest::newRow("Debian's venv without ensurepip")
            << QStringList{"The virtual environment was not created successfully because ensurepip is not",
                           "available.  On Debian/Ubuntu systems, you need to install the python3-venv",
                           "package using the following command.", "", "    apt install python3.11-venv", ""}
            << prefix + u"Python の venv モジュールがありません。Debian では python3-venv パッケージが必要です: sudo apt install python3-venv"_qs;
        QTest::newRow("no network")
            << QStringList{"WARNING: Retrying (Retry(total=4, connect=None, read=None, redirect=None, status=None)) after "
                           "connection broken by 'NewConnectionError('<pip._vendor.urllib3.connection.HTTPSConnection "
                           "object at 0x7f>: Failed to establish a new connection: [Errno -3] Temporary failure in name "
                           "resolution')': /simple/ultralytics/",
                           "ERROR: Could not find a version that satisfies the requirement ultralytics (from versions: none)",
                           "ERROR: No matching distribution found for ultralytics"}
            << prefix + "ERROR: No matching distribution found for ultralytics";
        QTest::newRow("a full disk")
            << QStringList{"Installing collected packages: torch",
                           "ERROR: Could not install packages due to an OSError: [Errno 28] No space left on device", ""}
            << prefix + u"ディスクの空きが足りません (ERROR: Could not install packages due to an OSError: [Errno 28] No space left on device)"_qs;
        QTest::newRow("the last line where pip says no error")
            << QStringList{"Traceback (most recent call last):", "KeyboardInterrupt", "  "}
            << prefix + "KeyboardInterrupt";
        QTest::newRow("nothing printed") << QStringList{} << prefix + u"終了コード 3"_qs;
        // clang-format on
    }

    void failureMessages()
    {
        QFETCH(QStringList, output);
        QFETCH(QString, message);
        QCOMPARE(creationFailure(output, 3), message);
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentCreation)

#include "tst_environmentcreation.moc"
