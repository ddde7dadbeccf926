// The program ends when its window closes, whatever threads a script left:
// run as a process of its own, as the user starts it.

#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString probe = testpaths::exitProbe();

} // namespace

class TestProgramExit : public QObject
{
    Q_OBJECT

    // The environment of a plain shell, Debian's Python active whatever the
    // shell running the tests has active, with `script` for the probe.
    static QProcessEnvironment probeEnvironment(const QString &script)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"VIRTUAL_ENV", "CONDA_PREFIX", "PYENV_VERSION", "PYTHONHOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("ORVISK_PROBE_SCRIPT"), script);
        return environment;
    }

    // The program ended by itself, normally and with exit code 0.
    static bool waitForEnd(QProcess &program)
    {
        if (!program.waitForStarted())
            return false;
        // Far beyond the program's own bound: a hang shows as a failure, not as a stuck test run.
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            qWarning("%s", program.readAllStandardError().constData());
            return false;
        }
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

private slots:
    void endsWhenTheWindowCloses_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("marks");

        // Each thread marks its end in the folder of ORVISK_PROBE_MARKS;
        // atexit marks that the interpreter was finalised.
        const QString prelude = QStringLiteral("import atexit, os, sys, threading, time\n"
                                               "folder = os.environ['ORVISK_PROBE_MARKS']\n"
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
        QProcessEnvironment environment = probeEnvironment(script);
        environment.insert(QStringLiteral("ORVISK_PROBE_MARKS"), folder.path());
        program.setProcessEnvironment(environment);
        program.start(probe, {});
        QVERIFY(waitForEnd(program));
        QVERIFY(QFile::exists(settings));
        QFile::remove(settings);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), marks);
    }

    // "orvisk PICTURE", as a file manager's "Open with" starts it: the
    // window opens showing the first argument's picture, as if chosen with
    // Picture, a path counting from the folder the program was started in;
    // a file that cannot be shown gets the Picture command's own message,
    // and the program starts all the same. The script still receives every
    // argument. A restart (switching the Python) hands on the arguments and
    // the picture shown before it, maybe none: that one is shown, the
    // argument's is not opened again.
    void pictureGivenAsAnArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("restart"); // the picture a restart hands over; "-" for a start of the user's
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("picture"); // in the test's folder
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("a picture") << QStringList{u"cat.png"_qs} << u"-"_qs << u"cat.png (1 / 2) - Orvisk"_qs
                                   << u"cat.png"_qs << QStringList();
        QTest::newRow("by its whole path") << QStringList{u"<folder>/dog.png"_qs} << u"-"_qs
                                           << u"dog.png (2 / 2) - Orvisk"_qs << u"dog.png"_qs << QStringList();
        QTest::newRow("a second argument") << QStringList{u"dog.png"_qs, u"cat.png"_qs} << u"-"_qs
                                           << u"dog.png (2 / 2) - Orvisk"_qs << u"dog.png"_qs << QStringList();
        QTest::newRow("a missing file") << QStringList{u"gone.png"_qs} << u"-"_qs << u"Orvisk"_qs << u"gone.png"_qs
                                        << QStringList{u"画像ファイル <folder>/gone.png を開けません."_qs};
        QTest::newRow("a folder") << QStringList{u"sub"_qs} << u"-"_qs << u"Orvisk"_qs << u"sub"_qs
                                  << QStringList{u"画像のファイル拡張子 (.) が不明です."_qs};
        QTest::newRow("no argument") << QStringList() << u"-"_qs << u"Orvisk"_qs << QString() << QStringList();
        QTest::newRow("restarted showing another picture")
            << QStringList{u"dog.png"_qs} << u"<folder>/cat.png"_qs << u"cat.png (1 / 2) - Orvisk"_qs << u"cat.png"_qs
            << QStringList();
        QTest::newRow("restarted showing none")
            << QStringList{u"gone.png"_qs} << QString() << u"Orvisk"_qs << QString() << QStringList();
    }

    void pictureGivenAsAnArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, restart);
        QFETCH(QString, caption);
        QFETCH(QString, picture);
        QFETCH(QStringList, boxes);
        QTemporaryDir folder;
        for (const char *name : {"cat.png", "dog.png"}) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::gray);
            QVERIFY(image.save(folder.filePath(QString::fromLatin1(name))));
        }
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        for (QString &argument : arguments)
            argument.replace(u"<folder>"_qs, folder.path());
        const QString settings = probe + QStringLiteral(".ini");
        QProcess program;
        QProcessEnvironment environment = probeEnvironment(
            QStringLiteral("import sys\nsys.__stdout__.write('argv: %r\\n' % sys.argv[1:])\nsys.__stdout__.flush()"));
        environment.remove(QStringLiteral("ORVISK_REOPEN_PICTURE"));
        if (restart != u"-")
            environment.insert(QStringLiteral("ORVISK_REOPEN_PICTURE"), restart.replace(u"<folder>"_qs, folder.path()));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(probe, arguments);
        QVERIFY(waitForEnd(program));
        QFile::remove(settings);

        QStringList quoted;
        for (const QString &argument : std::as_const(arguments))
            quoted << u'\'' + argument + u'\'';
        QStringList expected{u"caption: "_qs + caption,
                             u"picture: "_qs + (picture.isEmpty() ? QString() : folder.filePath(picture)),
                             u"argv: ["_qs + quoted.join(u", "_qs) + u']'};
        for (const QString &box : boxes)
            expected.prepend(u"box: "_qs + QString(box).replace(u"<folder>"_qs, folder.path()));
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), expected);
    }
};

QTEST_GUILESS_MAIN(TestProgramExit)

#include "tst_programexit.moc"
