// The program ends when its window closes, whatever threads a script left:
// run as a process of its own, as the user starts it.

#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString probe = testpaths::exitProbe();

} // namespace

class TestProgramExit : public QObject
{
    Q_OBJECT

private slots:
    void endsWhenTheWindowCloses_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("marks");

        // Each thread marks its end in the folder of sys.argv[2]; atexit marks
        // that the interpreter was finalised.
        const QString prelude = QStringLiteral("import atexit, os, sys, threading, time\n"
                                               "folder = sys.argv[2]\n"
                                               "def mark(name):\n"
                                               "    open(os.path.join(folder, name), 'w').close()\n"
                                               "atexit.register(mark, 'finalised')\n");
        QTest::newRow("no thread") << prelude << QStringList{"finalised"};
        QTest::newRow("a thread that ends by itself") << prelude
                                                             + QStringLiteral("def work():\n"
                                                                              "    time.sleep(0.3)\n"
                                                                              "    mark('thread ended')\n"
                                                                              "threading.Thread(target=work).start()\n")
                                                      << QStringList{"finalised", "thread ended"};
        QTest::newRow("a thread that never ends") << prelude
                                                         + QStringLiteral("def work():\n"
                                                                          "    while True:\n"
                                                                          "        time.sleep(0.05)\n"
                                                                          "threading.Thread(target=work).start()\n")
                                                  << QStringList();
        QTest::newRow("a daemon thread besides")
            << prelude
                   + QStringLiteral("def work():\n"
                                    "    while True:\n"
                                    "        time.sleep(0.05)\n"
                                    "threading.Thread(target=work, daemon=True).start()\n")
            << QStringList{"finalised"};
    }

    void endsWhenTheWindowCloses()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, marks);

        QTemporaryDir folder;
        const QString settings = probe + QStringLiteral(".ini");
        QFile::remove(settings);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The Python of a plain shell, Debian's, whatever the shell running the tests has active.
        for (const char *name : {"VIRTUAL_ENV", "CONDA_PREFIX", "PYENV_VERSION", "PYTHONHOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        program.setProcessEnvironment(environment);
        program.start(probe, {script, folder.path()});
        QVERIFY(program.waitForStarted());
        // Far beyond the program's own bound: a hang shows as a failure, not as a stuck test run.
        const bool ended = program.waitForFinished(30000);
        if (!ended)
            program.kill();
        QVERIFY2(ended, program.readAllStandardError().constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(settings));
        QFile::remove(settings);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), marks);
    }
};

QTEST_GUILESS_MAIN(TestProgramExit)

#include "tst_programexit.moc"
