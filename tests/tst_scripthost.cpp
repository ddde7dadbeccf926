// Runs against the interpreter named by ORVISK_TEST_PYTHON (a version of
// ORVISK_PYTHON_VERSIONS, or "debian"); ctest starts one process per version,
// because an interpreter can be started only once per process.

#include "common/failure.h"
#include "detectionrun/detectionrun.h"
#include "fixturefolder.h"
#include "pythonlibraries.h"
#include "recordingprompts.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"
#include "synchost.h"
#include "testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// main() returns this when it finds no library for the wanted interpreter, so a run that tested
// nothing differs from a pass, which returns 0, and from a child mode that threw, which returns 1.
constexpr int skipExitCode = 77;

// main() sets this once, before a test or a child mode starts, and nothing changes it afterwards.
QString libraryPath;

QStringList lines(const QString &script)
{
    // Empty lines are kept, so the line numbers in a traceback match those of the script's text.
    return script.split(u'\n');
}

// Starts the named threads in a fresh host, then shuts it down. Each mark is
// a file in `folder`: a brief thread's end, and the interpreter's finalisation.
int shutDownWith(const QStringList &threads, const QString &folder)
{
    // The capture and the prompts are declared before the interpreter's thread and so outlive it,
    // as they are handed to its constructor.
    OutputCapture capture;
    RecordingPrompts prompts;
    auto thread = std::make_unique<InterpreterThread>(QStringList{libraryPath}, QStringList{folder}, capture, prompts);
    SyncHost host(*thread);
    // mark() finds the folder in sys.argv[1], the only argument given to the host. The atexit
    // entry leaves its file only if the interpreter is really finalised, so the absence of that
    // file tells the two endings apart.
    QStringList script{
        "import atexit, os, sys, threading, time",
        "def mark(name):",
        "    open(os.path.join(sys.argv[1], name), 'w').close()",
        "atexit.register(mark, 'finalised')",
        "def brief():",
        "    time.sleep(0.3)",
        "    mark('brief ended')",
        "def forever():",
        "    while True:",
        "        time.sleep(0.05)",
    };
    // The names are those of the functions above: "brief forever" from the command line becomes
    // two lines, one starting each thread.
    for (const QString &name : threads)
        script << QStringLiteral("threading.Thread(target=%1).start()").arg(name);
    host.executeScript(script, QStringLiteral("<string>"));
    // This is the shutdown under test. The function returns 0 only if it gets past it, and the
    // test that started the process puts a time limit on that.
    thread.reset();
    return 0;
}

// Runs a pool of two workers of `method` ("fork", "spawn", "forkserver"), or
// a fork whose child returns from the script ("bare fork"), in a fresh host
// whose sys.argv[1] is `folder`. The lines captured, then "host ended" from
// each process that gets past the host's end, go to `folder`/captured.
int runWorkers(const QString &method, const QString &folder)
{
    OutputCapture capture;
    RecordingPrompts prompts;
    // The folder goes on sys.path so that the script can import work.py from there. get() gives up
    // after 30 seconds, well within the 90 that the parent process waits, so a stuck pool can
    // still be reported through the capture. With the arguments -1 and -2, work() returns 1 and 2.
    const QString pool = QStringLiteral("import multiprocessing, sys\n"
                                        "sys.path.insert(0, sys.argv[1])\n"
                                        "import work\n"
                                        "multiprocessing.set_start_method('%1', force=True)\n"
                                        "with multiprocessing.Pool(2) as pool:\n"
                                        "    print(pool.map_async(work.work, [-1, -2]).get(timeout=30))")
                             .arg(method);
    // "bare fork: STATEMENT": the child ends with STATEMENT after its line.
    // 3.12 warns of a fork while the process has other threads, and the
    // program has several: the window's, the interpreter's among them.
    const QString bareFork = QStringLiteral("import os, sys, warnings\n"
                                            "warnings.filterwarnings('ignore', 'This process', DeprecationWarning)\n"
                                            "pid = os.fork()\n"
                                            "if pid == 0:\n"
                                            "    print('child', flush=True)\n"
                                            "    %1\n"
                                            "else:\n"
                                            "    status = os.waitpid(pid, 0)[1]\n"
                                            "    print('child ended with', os.WEXITSTATUS(status) "
                                            "if os.WIFEXITED(status) else 'signal')")
                                 .arg(method.section(u':', 1).trimmed());
    {
        // The inner block ends the host and its interpreter before the captured lines are written,
        // so "host ended" stands for a completed shutdown.
        InterpreterThread thread({libraryPath}, {folder}, capture, prompts);
        SyncHost host(thread);
        try {
            // "bare fork: sys.exit(3)" chooses the fork script, in which sys.exit(3) is already
            // filled in. Any other text is the name of a start method and is used by the pool
            // script.
            host.executeScript(lines(method.startsWith(u"bare fork") ? bareFork : pool), QStringLiteral("<string>"));
        } catch (const Failure &failure) {
            // The failure joins the captured lines, so the parent's comparison shows its message
            // instead of just a missing result.
            capture.write(QStringLiteral("failed: %1\n").arg(failure.message()));
        }
    }
    // The file is opened for appending so that a forked child which wrongly got this far would add
    // a second set of lines. Truncating it would hide one process's lines behind the other's.
    QFile captured(QDir(folder).filePath(QStringLiteral("captured")));
    if (!captured.open(QIODevice::Append))
        return 1;
    captured.write((capture.lines() + QStringList{QStringLiteral("host ended")}).join(u'\n').toUtf8() + '\n');
    return 0;
}

// The processes whose parent is this one, zombies reaped first.
QStringList childProcesses()
{
    // The loop reaps one ended child each time and stops at 0, when the remaining children still
    // run, or at -1, when there are none. It takes any child's exit status, so it must not run
    // while a QProcess still waits for its own child; the test calls it only before the start and
    // after the end.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    QStringList children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Only process folders begin with a digit, which also drops "." and "..". A process may
        // end between the listing and the opening, and is then passed over.
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the cut at the last parenthesis, "42 (a) b) S 7 ..." leaves "S 7 ...", so field 0
        // is the state and field 1 the parent. An empty read leaves too few fields and is skipped.
        if (fields.size() > 1 && fields[1].toLongLong() == ::getpid()) {
            // The command line serves only to make a failed comparison readable. Its arguments are
            // separated by null bytes, which become spaces.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            commandLine.open(QIODevice::ReadOnly);
            children << entry + u' ' + QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' '));
        }
    }
    return children;
}

// Where the interpreter under test keeps its python3.
QString interpreterBinFolder()
{
    // A library in the system's folder belongs to the python3 in /usr/bin. Any other is taken to
    // lie beside its bin folder: /opt/py/lib/libpython3.so leads to /opt/py/bin.
    if (libraryPath.startsWith(u"/usr/lib/"))
        return QStringLiteral("/usr/bin");
    return QDir::cleanPath(QFileInfo(libraryPath).absolutePath() + QStringLiteral("/../bin"));
}

} // namespace

// All tests share one interpreter, started in initTestCase() and shut down in cleanupTestCase(),
// because a process can start it only once. Python's globals, sys.path, the host variables and the
// prompts therefore carry over from test to test, in the order in which the slots are declared. A
// test that changes the prompts puts them back or sets them anew. Most checks go through run() and
// fail(), which empty the capture, execute a script and hand back its lines or its error message.
class TestScriptHost : public QObject
{
    Q_OBJECT

private:
    // Runs `script`, expecting success; the capture is emptied first.
    QStringList run(const QString &script)
    {
        capture.clear();
        try {
            host->executeScript(lines(script), QStringLiteral("<string>"));
        } catch (const Failure &failure) {
            qWarning("unexpected failure: %s", failure.what());
            // The marker takes the place of the output, so the caller's comparison fails where the
            // expectation stands. A Qt Test check in this helper could only leave the helper, not
            // the test.
            return {QStringLiteral("<failed>")};
        }
        return capture.lines();
    }

    // Runs `script`, expecting a failure; returns its message.
    QString fail(const QString &script)
    {
        capture.clear();
        try {
            host->executeScript(lines(script), QStringLiteral("<string>"));
        } catch (const Failure &failure) {
            return failure.message();
        }
        // A script that succeeds against expectation gives this text, which no expected message
        // equals.
        return QStringLiteral("<no failure>");
    }

    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled as well. The text a'b\c becomes 'a\'b\\c'. Line breaks are not
    // escaped, so the text must be a single line.
    static QString pythonText(const QString &text)
    {
        return QStringLiteral("'")
               + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"))
               + QStringLiteral("'");
    }

    // Only a missing module is caught in the script. Any other failure of the import gives run()'s
    // marker, which also counts as not having numpy. The call empties the capture like every
    // run().
    bool hasNumpy()
    {
        return run(QStringLiteral("try:\n import numpy\n print(1)\nexcept ImportError:\n print(0)"))
               == QStringList{"1"};
    }

    // Declared before the thread and the host, so it is destroyed after them even when a test run
    // ends without cleanupTestCase() having reset them.
    OutputCapture capture{{OutputCapture::designLine}};
    RecordingPrompts prompts;
    std::unique_ptr<InterpreterThread> thread;
    std::unique_ptr<SyncHost> host;
    // cancelDuringAnImport() puts this folder on sys.path, where it stays, so a module written
    // here by one test can be imported in the later ones.
    FixtureFolder dir;

private slots:
    void initTestCase()
    {
        // The arguments look like options of python3 on purpose: an interpreter that parsed them
        // would take --verbose and -c for itself instead of leaving them in sys.argv.
        thread = std::make_unique<InterpreterThread>(
            QStringList{libraryPath},
            QStringList{QStringLiteral("--verbose"), QStringLiteral("-c"), QStringLiteral("日本 語")}, capture,
            prompts);
        host = std::make_unique<SyncHost>(*thread);
        qInfo("%s", qPrintable(host->version().section(u' ', 0, 0) + u' ' + host->libraryPath()));
    }

    // This has to stay the first test: it looks at what start-up left in the capture, and the
    // first run() empties that. The host variables exist as globals before the host sets any of
    // them, with None as their value.
    void startsWithHostVariablesAndDesignLine()
    {
        QCOMPARE(capture.lines(), QStringList{OutputCapture::designLine}); // nothing printed at start-up
        QCOMPARE(run(QStringLiteral("print(image.value, threshold.value, path.value, model.value)\n"
                                    "print([n for n in ('image', 'threshold', 'path', 'model') if n in globals()])")),
                 (QStringList{"None None None None", "['image', 'threshold', 'path', 'model']"}));
    }

    void initialisesStandardConfiguration_data()
    {
        // clang-format off
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("printed");
        QTest::newRow("argv unparsed") << "import sys; print(sys.argv)" << "['', '--verbose', '-c', '日本 語']";
        QTest::newRow("site imported") << "import sys; print('site' in sys.modules)" << "True";
        QTest::newRow("not isolated") << "import sys; print(sys.flags.isolated, sys.flags.ignore_environment)" << "0 0";
        QTest::newRow("streams replaced") << "import sys\nprint(type(sys.stdout).__name__, sys.stdin is sys.stdout is sys.stderr)"
                                          << "DebugOutput True";
        QTest::newRow("old streams kept") << "import sys; print(all(hasattr(sys.old_stdin, 'read') for _ in [0]), "
                                             "sys.old_stdout is not sys.stdout, sys.old_stderr is not sys.stderr)"
                                          << "True True True";
        QTest::newRow("not a tty") << "import sys; print(sys.stdout.isatty(), sys.stdout.flush())" << "False None";
        // The os module must come from the prefix of the loaded library, not from another Python
        // on the machine.
        QTest::newRow("own standard library") << "import os, sys; print(os.__file__.startswith(sys.base_prefix))" << "True";
        // Compiled extension modules need the interpreter library's symbols when they are loaded,
        // so these imports show that the symbols can be found.
        QTest::newRow("C extensions load") << "import _ctypes, _json, _decimal; print('ok')" << "ok";
        // clang-format on
    }

    void initialisesStandardConfiguration()
    {
        QFETCH(QString, script);
        QFETCH(QString, printed);
        QCOMPARE(run(script), QStringList{printed});
    }

    // The capture's own rules are tested without an interpreter; here, that
    // what Python prints reaches it whole.
    void capturesLines_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        // The carriage return is dropped, and a line is broken after 257 characters, so 300 of
        // them arrive as 257 and 43.
        QTest::newRow("print reaches the capture")
            << "print('a\\rb')\nprint('x' * 300)" << QStringList{"ab", QString(257, u'x'), QString(43, u'x')};
        QTest::newRow("standard error captured")
            << "import sys\nsys.stderr.write('err\\n')\nprint('out')" << QStringList{"err", "out"};
        QTest::newRow("Japanese and astral characters") << "print('検出 😀')" << QStringList{u"検出 😀"_qs};
        // A lone surrogate has no valid UTF-8 form, so this row fails if the text passes through a
        // strict conversion on its way.
        QTest::newRow("lone surrogate kept")
            << "print('a\\ud800b')" << QStringList{QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b")};
    }

    void capturesLines()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        QCOMPARE(run(script), expected);
    }

    // The capture is emptied before each run, and yet the "abc" of the first one shows up in the
    // third. Emptying drops finished lines only, and lines() does not show an unfinished one.
    void keepsPendingTextForTheNextRun()
    {
        QCOMPARE(run(QStringLiteral("print('abc', end='')")), QStringList{});
        QCOMPARE(run(QStringLiteral("pass")), QStringList{});
        QCOMPARE(run(QStringLiteral("print('def')")), QStringList{"abcdef"});
    }

    // What packages call on a text stream, on the one object that stands for
    // all three standard streams. Closing stops nothing.
    void offersWhatPackagesCallOnAStream_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("answers"); // to the questions, then a cancel
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("questions");

        // Leaving the with block closes the stream as well. Afterwards all three still call
        // themselves open, and text written to them is still captured.
        QTest::newRow("close, closed")
            << "import sys\nsys.stdin.close(); sys.stdout.close(); sys.stderr.close()\n"
               "with sys.stdout: pass\nprint(sys.stdin.closed, sys.stdout.closed, sys.stdout.buffer.closed)\n"
               "sys.stderr.write('still captured\\n')"
            << QStringList() << QStringList{"False False False", "still captured"} << 0;
        QTest::newRow("fileno") << "import sys\n"
                                   "for stream in (sys.stdin, sys.stdout.buffer):\n"
                                   "    try: stream.fileno()\n"
                                   "    except Exception as e: print(type(e).__name__, e)"
                                << QStringList()
                                << QStringList{"UnsupportedOperation fileno", "UnsupportedOperation fileno"} << 0;
        QTest::newRow("encoding, errors, kind")
            << "import io, sys\nprint(sys.stdout.encoding, sys.stdout.errors, isinstance(sys.stdout, io.TextIOBase))"
            << QStringList() << QStringList{"utf-8 replace True"} << 0;
        QTest::newRow("writable, readable, seekable, isatty")
            << "import sys\nprint(sys.stdout.writable(), sys.stdout.readable(), sys.stdout.seekable(), "
               "sys.stdout.isatty())"
            << QStringList() << QStringList{"True True False False"} << 0;
        QTest::newRow("writelines") << "import sys\nsys.stdout.writelines(['a\\n', 'b', 'c\\n'])" << QStringList()
                                    << QStringList{"a", "bc"} << 0;
        // Each answer counts as one line with its line break, and the cancel ends the input. Two
        // answers therefore take three questions.
        QTest::newRow("read to the end") << "import sys\nprint(repr(sys.stdin.read()))" << QStringList{"猫", "犬"}
                                         << QStringList{"'猫\\n犬\\n'"} << 3;
        // One answer serves all three calls: read(2) takes "ab", read(0) asks nothing, and
        // readline() gets the rest that was held back, with its line break.
        QTest::newRow("read a few characters")
            << "import sys\nprint(repr(sys.stdin.read(2)), repr(sys.stdin.read(0)), repr(sys.stdin.readline()))"
            << QStringList{"abcdef"} << QStringList{"'ab' '' 'cdef\\n'"} << 1;
        QTest::newRow("readlines") << "import sys\nprint(sys.stdin.readlines())" << QStringList{"a", "b"}
                                   << QStringList{"['a\\n', 'b\\n']"} << 3;
        // The character takes three bytes in UTF-8. The first write holds two of them, which must
        // wait for the third instead of turning into replacement characters; the byte ff can never
        // be valid and does turn into one. The last write returns 3, the number of bytes in "ok"
        // and its line break.
        QTest::newRow("buffer, a character split between writes")
            << "import sys\nb = '猫'.encode()\nsys.stdout.buffer.write(b[:2])\n"
               "sys.stdout.buffer.write(b[2:] + b'\\xff!\\n')\nprint(sys.stdout.buffer.write(memoryview(b'ok\\n')))"
            << QStringList() << QStringList{u"猫\ufffd!"_qs, "ok", "3"} << 0;
        // A text wrapper closes the buffer below it when it is dropped, which must not close the
        // host's stream.
        QTest::newRow("a text wrapper around the buffer, dropped")
            << "import io, sys\nw = io.TextIOWrapper(sys.stdout.buffer, encoding='utf-8', line_buffering=True)\n"
               "w.write('日本\\n')\ndel w\nprint('after', sys.stdout.closed)"
            << QStringList() << QStringList{"日本", "after False"} << 0;
        // The call is accepted, but the encoding stays as it was. The printed letter is not part
        // of Latin-1, so it would be lost if the request had been followed.
        QTest::newRow("reconfigure") << "import sys\nprint(sys.stdout.reconfigure(encoding='latin-1', "
                                        "line_buffering=True), sys.stdout.encoding)\nprint('Ā')"
                                     << QStringList() << QStringList{"None utf-8", "Ā"} << 0;
    }

    void offersWhatPackagesCallOnAStream()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        QFETCH(int, questions);
        // The prompts are shared by all tests, so the earlier questions are removed and the
        // answers set anew before each row.
        prompts.questions.clear();
        prompts.textAnswers.assign(answers.begin(), answers.end());
        QCOMPARE(run(script), expected);
        QCOMPARE(prompts.questions.size(), questions);
        // Answers that a row did not use must not be given to a later test's question.
        prompts.textAnswers.clear();
    }

    void discardsOtherThreadsText()
    {
        // Only what the script's own thread prints is kept; the hundred lines of the other thread
        // vanish, even though it ends within the run.
        QCOMPARE(run(QStringLiteral("import threading\n"
                                    "def talk():\n"
                                    "    for i in range(100): print('thread', i)\n"
                                    "t = threading.Thread(target=talk)\n"
                                    "print('before')\n"
                                    "t.start(); t.join()\n"
                                    "print('after')")),
                 (QStringList{"before", "after"}));
        // A thread still running when the script returns waits for the next
        // run, which works as usual while the thread prints again.
        QCOMPARE(run(QStringLiteral("import threading, time\n"
                                    "stop = threading.Event()\n"
                                    "def chatter():\n"
                                    "    while not stop.is_set(): print('noise'); time.sleep(0.001)\n"
                                    "chatter_thread = threading.Thread(target=chatter, daemon=True)\n"
                                    "chatter_thread.start()\n"
                                    "print('started')")),
                 QStringList{"started"});
        // The names stop and chatter_thread come from the run before, as runs share their globals.
        // Joining the thread here keeps it from printing on through the later tests.
        QCOMPARE(
            run(QStringLiteral("import time\ntime.sleep(0.05)\nprint('next run')\nstop.set(); chatter_thread.join()")),
            QStringList{"next run"});
    }

    // Scripts run on the interpreter's own thread, which Python takes for its
    // main thread, as in python3: signal handlers can be set there. This
    // thread handles its events all the while, whatever the script does.
    void runsOnPythonsMainThread_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("arithmetic") << "n = 0\nwhile n < 3000000:\n    n += 1";
        QTest::newRow("short sleeps") << "import time\nfor i in range(30):\n    time.sleep(0.02)";
        // No Python instruction is executed for the whole 0.6 seconds, so this row shows that the
        // window's events do not depend on the script's progress.
        QTest::newRow("one native call") << "import time\ntime.sleep(0.6)";
        QTest::newRow("its thread works meanwhile") << "import threading, time\n"
                                                       "def work():\n"
                                                       "    end = time.monotonic() + 0.6\n"
                                                       "    while time.monotonic() < end:\n"
                                                       "        sum(range(100))\n"
                                                       "worker = threading.Thread(target=work)\n"
                                                       "worker.start()\n"
                                                       "while worker.is_alive():\n"
                                                       "    worker.join(0.02)";
    }

    void runsOnPythonsMainThread()
    {
        QFETCH(QString, script);
        // signal.signal() raises ValueError outside Python's main thread, so the script fails if
        // it runs elsewhere. The old handler is put back at once. The last line gives the system's
        // number of the thread, which gettid() below returns for the test's own.
        const QStringList thread = run(QStringLiteral("import signal, threading\n"
                                                      "print(threading.current_thread() is threading.main_thread())\n"
                                                      "previous = signal.signal(signal.SIGUSR1, lambda *_: None)\n"
                                                      "signal.signal(signal.SIGUSR1, previous)\n"
                                                      "print(threading.get_native_id())"));
        // value() gives an empty string when a line is missing, so a failed script leads to a
        // failed comparison and not to an access past the end.
        QCOMPARE(thread.value(0), QStringLiteral("True"));
        QVERIFY(!thread.value(1).isEmpty());
        QVERIFY(thread.value(1) != QString::number(::gettid()));
        QTimer timer;
        timer.setInterval(20);
        int ticks = 0;
        QList<Qt::HANDLE> threads;
        // The timer was created on this thread and no other context is given, so the function runs
        // wherever the timer fires. The captured variables are local, as is the timer, so the
        // function cannot be called after they are gone.
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            if (!threads.contains(QThread::currentThreadId()))
                threads << QThread::currentThreadId();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        timer.start();
        QCOMPARE(run(script), QStringList());
        const qint64 took = elapsed.elapsed();
        // At least one tick in every 100 ms of the run, each on this thread.
        QVERIFY2(ticks >= took / 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        // This also demands at least one tick. A run shorter than 100 ms would pass the check
        // above with none, but the list would then be empty.
        QCOMPARE(threads, QList<Qt::HANDLE>{QThread::currentThreadId()});
    }

    // A cancel interrupts the script at its next Python instruction, as a
    // KeyboardInterrupt there, which `except Exception` does not catch; the
    // next run works. Without a run going on, a cancel does nothing.
    void cancelInterruptsTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("arithmetic") << "n = 0\nwhile True:\n    n += 1";
        QTest::newRow("short sleeps") << "import time\nwhile True:\n    time.sleep(0.01)";
        QTest::newRow("exceptions caught")
            << "while True:\n    try:\n        sum(range(100))\n    except Exception:\n        pass";
    }

    void cancelInterruptsTheScript()
    {
        QFETCH(QString, script);
        // Nothing runs yet, so this cancel must leave no trace. If it were remembered, the script
        // below would stop before the poll has seen it running, and runningThen would stay false.
        ScriptHost::cancel();
        QVERIFY(!host->running());
        // Once the script runs.
        bool runningThen = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            if (!host->running())
                return;
            // The poll stops before it cancels, so exactly one cancel is sent.
            poll.stop();
            runningThen = true;
            ScriptHost::cancel();
        });
        poll.start();
        capture.clear();
        bool cancelled = false;
        try {
            // The added line would be printed only if the interruption ended the loop without
            // ending the script.
            host->executeScript(lines(script + QStringLiteral("\nprint('not reached')")), QStringLiteral("<string>"));
        } catch (const ScriptCancelled &) {
            cancelled = true;
        } catch (const Failure &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(cancelled);
        QVERIFY(runningThen);
        QVERIFY(!host->running());
        QVERIFY(!capture.lines().contains(QStringLiteral("not reached")));
        // The interruption must be used up by the run it was meant for and not reach the next one.
        QCOMPARE(run(QStringLiteral("print('next')")), QStringList{"next"});
    }

    // A cancel in the middle of a package's import leaves the submodules it
    // had finished without their package; the next run imports the package
    // afresh and reaches them through it, as the package's own code does.
    void cancelDuringAnImport()
    {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("slowpackage")));
        // The submodule is fully imported before "waiting" is printed, and the loop then holds the
        // package's own import open for as long as the environment variable is set.
        dir.write(QStringLiteral("slowpackage/__init__.py"), "import os, time\n"
                                                             "import slowpackage.finished\n"
                                                             "print('waiting')\n"
                                                             "while os.environ.get('SLOW_PACKAGE_WAITS'):\n"
                                                             "    time.sleep(0.01)\n");
        dir.write(QStringLiteral("slowpackage/finished.py"), "value = 42\n");
        // Once the import waits.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            // The printed line is the signal that the submodule is finished. A cancel sent earlier
            // could interrupt the submodule itself and miss the case under test.
            if (capture.lastLine() == u"waiting") {
                poll.stop();
                ScriptHost::cancel();
            }
        });
        poll.start();
        capture.clear();
        QVERIFY_THROWS_EXCEPTION(
            ScriptCancelled,
            host->executeScript(
                {QStringLiteral("import os, sys"), QStringLiteral("sys.path.insert(0, %1)").arg(pythonText(dir.path())),
                 QStringLiteral("os.environ['SLOW_PACKAGE_WAITS'] = '1'"), QStringLiteral("import slowpackage")},
                QStringLiteral("<string>")));
        // Python removes a package whose import failed from sys.modules but keeps its finished
        // submodules. Importing such a submodule again does not attach it to the new package
        // object, so slowpackage.finished would be missing if the leftover stayed. The second
        // "waiting" shows that the package's code ran afresh, and 42 that the submodule is
        // reachable.
        QCOMPARE(run(QStringLiteral("del os.environ['SLOW_PACKAGE_WAITS']\n"
                                    "import slowpackage\n"
                                    "print(slowpackage.finished.value)")),
                 (QStringList{"waiting", "42"}));
    }

    void hostVariablesBothWays()
    {
        host->setVariable(ScriptHost::Variable::Image, QStringLiteral("/tmp/写真 1.jpg"));
        host->setVariable(ScriptHost::Variable::Threshold, 0.25);
        // The second character is half of a surrogate pair. It has to reach Python unchanged, as a
        // text of length 2 whose last character is dc00.
        host->setVariable(ScriptHost::Variable::Path, QStringLiteral("a") + QChar(0xdc00));
        // The attribute is found in any mixture of upper and lower case, and the identity checks
        // show that each spelling gives the same object and not a copy.
        QCOMPARE(run(QStringLiteral("print(image.value, type(image.value).__name__)\n"
                                    "print(threshold.value == 0.25, type(threshold.value).__name__)\n"
                                    "print(image.VALUE is image.value, image.Value is image.vAlUe)\n"
                                    "print(repr(image), str(threshold))\n"
                                    "print(len(path.value), hex(ord(path.value[1])))\n"
                                    "print(type(model).__name__)")),
                 (QStringList{"/tmp/写真 1.jpg str", "True float", "True True",
                              "<HostVariable: /tmp/写真 1.jpg> <HostVariable: 0.25>", "2 0xdc00", "HostVariable"}));

        // A script may store a value; the next run sees it, and the host's
        // next setting replaces it.
        QCOMPARE(run(QStringLiteral("model.value = [1, 2]")), QStringList{});
        QCOMPARE(run(QStringLiteral("print(model.Value)")), QStringList{"[1, 2]"});
        host->setVariable(ScriptHost::Variable::Model, 0.0);
        QCOMPARE(run(QStringLiteral("print(model.value)")), QStringList{"0.0"});

        // Storing under another name is refused as well as reading one. Only the part before the
        // colon is compared, so the wording after the exception's name does not matter.
        QCOMPARE(fail(QStringLiteral("image.other = 1")).section(u':', 0, 0), QStringLiteral("AttributeError"));
        QCOMPARE(fail(QStringLiteral("print(image.valu)")).section(u':', 0, 0), QStringLiteral("AttributeError"));
    }

    void reportsExceptions_data()
    {
        // clang-format off
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("traceback");
        // The traceback column tells whether a report must be in the capture besides the message.
        // The SystemExit rows have none: there the message is all that is left of the script's
        // end.
        QTest::newRow("value error") << "raise ValueError('boom')" << "ValueError: boom" << true;
        QTest::newRow("empty text") << "raise ValueError()" << "ValueError" << true;
        QTest::newRow("missing module") << "import no_such_module_here"
                                        << "ModuleNotFoundError: No module named 'no_such_module_here'" << true;
        QTest::newRow("keyboard interrupt") << "raise KeyboardInterrupt" << "KeyboardInterrupt" << true;
        // When the exception's own text cannot be had, its type name alone makes the message, as
        // it does for an empty text.
        QTest::newRow("str raises") << "class Odd(Exception):\n    def __str__(self): raise RuntimeError('no')\nraise Odd()"
                                    << "Odd" << true;
        QTest::newRow("Japanese text") << "raise RuntimeError('読めません')" << "RuntimeError: 読めません" << true;
        QTest::newRow("exit with code") << "import sys; sys.exit(3)" << "Unhandled SystemExit exception. Code: 3" << false;
        QTest::newRow("exit without code") << "import sys; sys.exit()" << "Unhandled SystemExit exception. Code: " << false;
        QTest::newRow("exit with text") << "raise SystemExit('bye')" << "Unhandled SystemExit exception. Code: bye" << false;
        // The source line is shown without its surrounding blanks, but the offset stays as the
        // exception gives it: 4 still counts the two leading spaces.
        QTest::newRow("syntax error raised") << "raise SyntaxError('bad', ('f.py', 3, 4, '  x y  \\n'))"
                                             << "SyntaxError: bad (line 3, offset 4): 'x y'" << true;
        QTest::newRow("syntax error without text") << "raise SyntaxError('bad', ('f.py', 3, 4, None))"
                                                   << "SyntaxError: bad (line 3, offset 4): ''" << true;
        QTest::newRow("syntax error without msg") << "raise SyntaxError()" << "SyntaxError" << true;
        // The length is given because the text would otherwise end at the null character: 8
        // characters, a line break, the null and 8 more make 18.
        QTest::newRow("null in source") << QString::fromLatin1("print(1)\n\0print(2)", 18)
                                        << "ValueError: source code string cannot contain null bytes" << true;
        // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the
        // process. The exception can appear only while that signal is ignored, as python3 does.
        QTest::newRow("broken pipe") << "import os\nr, w = os.pipe()\nos.close(r)\nos.write(w, b'x')"
                                     << "BrokenPipeError: [Errno 32] Broken pipe" << true;
        // clang-format on
    }

    void reportsExceptions()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QFETCH(bool, traceback);
        QCOMPARE(fail(script), message);
        if (traceback) {
            QVERIFY(!capture.lines().isEmpty());
            // The report's last line names the exception type (older versions
            // qualify it with the module: "__main__.Odd").
            QVERIFY2(capture.lines().constLast().contains(message.section(u':', 0, 0)),
                     qPrintable(capture.lines().constLast()));
        } else {
            QCOMPARE(capture.lines(), QStringList{});
        }
        // After every kind of failure, SystemExit included, the same interpreter must still accept
        // scripts.
        QCOMPARE(run(QStringLiteral("print('still here')")), QStringList{"still here"});
    }

    void reportsTracebacksOfRunTimeErrors()
    {
        QCOMPARE(fail(QStringLiteral("def f():\n    return 1 / 0\nf()")),
                 QStringLiteral("ZeroDivisionError: division by zero"));
        const QStringList captured = capture.lines();
        QCOMPARE(captured.first(), QStringLiteral("Traceback (most recent call last):"));
        QVERIFY(captured.contains(QStringLiteral("  File \"<string>\", line 3, in <module>")));
        QVERIFY(captured.contains(QStringLiteral("  File \"<string>\", line 2, in f")));
    }

    void reportsCompileErrors_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("unclosed bracket") << "x = (";
        QTest::newRow("bad indentation") << "if True:\nprint(1)";
        QTest::newRow("invalid syntax on line 2") << "a = 1\nb = = 2";
    }

    void reportsCompileErrors()
    {
        // The interpreter's wording differs between versions: ask it first.
        QFETCH(QString, source);
        QString literal = source;
        // The line break becomes a backslash and an n, because the source is placed inside a
        // Python literal. Quotes and backslashes are not escaped, so the sources in the rows must
        // do without them.
        literal.replace(u'\n', QStringLiteral("\\n"));
        const QStringList expected =
            run(QStringLiteral(
                    "try:\n"
                    "    compile('%1', '<string>', 'exec')\n"
                    "except SyntaxError as e:\n"
                    "    print('%s: %s (line %d, offset %d): ' % (type(e).__name__, e.msg, e.lineno, e.offset))\n"
                    "    print(e.text.strip())")
                    .arg(literal));
        // The first line is the heading up to the colon and blank, the second the stripped source
        // line. If the question itself failed there is only one line, and the check stops before
        // the second is read.
        QCOMPARE(expected.size(), 2);
        const QString want = expected[0] + u'\'' + expected[1] + u'\'';
        QCOMPARE(fail(source), want);
        // Some errors are subclasses, such as IndentationError, so the type is taken from the
        // interpreter's own answer.
        QVERIFY(capture.lines().constLast().startsWith(want.section(u':', 0, 0)));
    }

    // The Python built into the program compiles with this interpreter: the
    // host's own files and the detection script, read as the program reads
    // them.
    void builtInPythonCompiles_data()
    {
        QTest::addColumn<QString>("file");
        // The rows come from the resource folder's listing, so a Python file added there is
        // checked without a change here.
        const QDir host(QStringLiteral(":/scripthost/python"));
        for (const QString &name : host.entryList({QStringLiteral("*.py")}, QDir::Files))
            QTest::newRow(qPrintable(name)) << host.filePath(name);
        QTest::newRow("detect.py") << QStringLiteral(":/detectionrun/detect.py");
    }

    void builtInPythonCompiles()
    {
        QFETCH(QString, file);
        QFile source(file);
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray text = source.readAll();
        // An empty text would compile without complaint, so it is refused first.
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(file));
        // The text travels as hexadecimal digits: nothing in it can end the literal.
        const QString script =
            QStringLiteral("source = bytes.fromhex('%1').decode('utf-8')\n"
                           "try:\n"
                           "    compile(source, %2, 'exec')\n"
                           "    print('compiled')\n"
                           "except SyntaxError as error:\n"
                           "    print('%s, line %s: %s' % (error.filename, error.lineno, error.msg))")
                .arg(QString::fromLatin1(text.toHex()), pythonText(file));
        // The file is only compiled and never executed. A syntax error would be printed with file
        // and line in place of this word, and so appear in the failed comparison.
        QCOMPARE(run(script), QStringList{"compiled"});
    }

    void asksForInput()
    {
        // The second entry holds no text and stands for a cancelled box, which input() reports as
        // the end of the input.
        prompts.textAnswers = {QStringLiteral("猫"), std::nullopt};
        QCOMPARE(fail(QStringLiteral("print('got', input('name? '))\ninput()")),
                 QStringLiteral("EOFError: EOF when reading a line"));
        // input() writes its prompt without a line break and the answer is not echoed, so the next
        // print continues the same line.
        QCOMPARE(capture.lines().first(), QStringLiteral("name? got 猫"));
        // The box shows the same words whatever prompt the script gave. The recorded questions are
        // not cleared in this test: they are still empty here because the last row of
        // offersWhatPackagesCallOnAStream() asks nothing, and neither does any test in between.
        QCOMPARE(prompts.questions, (QStringList{"Query from Python|Enter text", "Query from Python|Enter text"}));
    }

    // A box that fails on the window's side is answered as cancelled: the
    // script goes on instead of waiting for an answer that never comes (the
    // watchdog's cancel would show as a KeyboardInterrupt).
    void failingPromptAnswersAsCancelled()
    {
        prompts.onPrompt = [] { throw std::runtime_error("no display"); };
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [this] { host->cancel(); });
        watchdog.start(60'000);
        const QString failure = fail(QStringLiteral("input('name? ')"));
        // The failing callback is removed before the comparison, which leaves the function when it
        // fails and would otherwise leave the callback to the later tests.
        prompts.onPrompt = nullptr;
        QCOMPARE(failure, QStringLiteral("EOFError: EOF when reading a line"));
    }

    void refusesASecondInterpreter()
    {
        OutputCapture other;
        try {
            // The second thread gets a capture of its own, so the shared one stays out of this
            // attempt. The script at the end shows that the refusal did not disturb the
            // interpreter that is running.
            InterpreterThread second({libraryPath}, {}, other, prompts);
            QFAIL("a second host started");
        } catch (const Failure &failure) {
            QCOMPARE(
                failure.message(),
                QStringLiteral("Python initialization failed: the interpreter was already started in this process"));
        }
        QCOMPARE(run(QStringLiteral("print(1)")), QStringList{"1"});
    }

    void detectionScriptReportsAMissingPackage()
    {
        // The module folder given here holds no ultralytics package. The failed import leaves the
        // script as an exception and so arrives as a Failure, unlike an error in the detection
        // call itself, which the next test finds in the printed document.
        host->setVariable(ScriptHost::Variable::Path, dir.path());
        host->setVariable(ScriptHost::Variable::Image, dir.filePath(QStringLiteral("none.jpg")));
        host->setVariable(ScriptHost::Variable::Model, dir.filePath(QStringLiteral("yolo11n.pt")));
        host->setVariable(ScriptHost::Variable::Threshold, 0.25);
        capture.clear();
        try {
            host->executeScript(detectionScript(), QStringLiteral("<string>"));
            QFAIL("the script ran without the package");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("ModuleNotFoundError: No module named 'ultralytics'"));
        }
        QCOMPARE(capture.lines().first(), QStringLiteral("Traceback (most recent call last):"));
        QVERIFY(capture.lines().contains(QStringLiteral("  File \"<string>\", line 4, in <module>")));
    }

    void detectionScriptPrintsTheDetectionDocument()
    {
        if (!hasNumpy())
            QSKIP("numpy is not installed for this interpreter");
        const QString picture = dir.write(u"猫と犬.jpg"_qs, QByteArray());
        const QString weights = dir.write(QStringLiteral("yolo11n.pt"), R"({"0": "person", "15": "猫", "16": "dog"})");
        const QString fixture = u"猫と犬.jpg.boxes.json"_qs;
        // Three boxes go in, and the second has a confidence of 0.2, below the threshold of 0.25,
        // so the expected document counts two. The class numbers 15 and 16 get their names from
        // the weights file written above.
        dir.write(fixture,
                  "{\"boxes\": [[10.5, 20.25, 110, 220.75, 0.9123, 15], [1, 2, 3, 4, 0.2, 0], [5, 6, 7, 8, 0.5, 16]]}");

        host->setVariable(ScriptHost::Variable::Path, testpaths::pythonFolder());
        host->setVariable(ScriptHost::Variable::Image, picture);
        host->setVariable(ScriptHost::Variable::Model, weights);
        host->setVariable(ScriptHost::Variable::Threshold, 0.25);
        capture.clear();
        host->executeScript(detectionScript(), QStringLiteral("<string>"));
        QStringList captured = capture.lines();
        // Three lines come from the package itself, an empty one, the picture's and the speed's,
        // and the document takes the other 33.
        QCOMPARE(captured.size(), 3 + 33);
        QCOMPARE(captured[0], QString());
        QVERIFY(captured[1].startsWith(QStringLiteral("image 1/1 %1: 640x640 1 猫, 1 dog, ").arg(picture)));
        QVERIFY(captured[2].startsWith(QStringLiteral("Speed: ")));
        // The confidence 0.9123 passes through a 32-bit float and so comes out as
        // 0.9122999906539917, while 0.5 is exact in both sizes. The corners are printed as floats
        // even where the input holds whole numbers.
        const QStringList json = captured.mid(3);
        const QStringList expected = {
            "{",
            "  \"success\": true,",
            "  \"detections\": [",
            "    {",
            "      \"bbox\": [",
            "        10.5,",
            "        20.25,",
            "        110.0,",
            "        220.75",
            "      ],",
            "      \"confidence\": 0.9122999906539917,",
            "      \"class_id\": 15,",
            "      \"class_name\": \"猫\"",
            "    },",
            "    {",
            "      \"bbox\": [",
            "        5.0,",
            "        6.0,",
            "        7.0,",
            "        8.0",
            "      ],",
            "      \"confidence\": 0.5,",
            "      \"class_id\": 16,",
            "      \"class_name\": \"dog\"",
            "    }",
            "  ],",
            "  \"count\": 2,",
            "  \"names\": {",
            "    \"0\": \"person\",",
            "    \"15\": \"猫\",",
            "    \"16\": \"dog\"",
            "  }",
            "}",
        };
        QCOMPARE(json, expected);

        // Nothing seen: an empty array, and the module folder appended again.
        dir.write(fixture, "{\"boxes\": []}");
        capture.clear();
        host->executeScript(detectionScript(), QStringLiteral("<string>"));
        QCOMPARE(capture.lines().mid(3),
                 (QStringList{"{", "  \"success\": true,", "  \"detections\": [],", "  \"count\": 0,", "  \"names\": {",
                              "    \"0\": \"person\",", "    \"15\": \"猫\",", "    \"16\": \"dog\"", "  }", "}"}));
        // Both runs so far appended the folder without looking whether it was there already, hence
        // 2.
        QCOMPARE(run(QStringLiteral("import sys; print(sys.path.count(path.value))")), QStringList{"2"});

        // A failure inside the detection call is reported in the document,
        // after what the package printed on its way there.
        host->setVariable(ScriptHost::Variable::Model, dir.filePath(QStringLiteral("missing.pt")));
        capture.clear();
        // No Failure is expected here: the script ends normally, and the document's success field
        // carries the result. This time four lines come before the document.
        host->executeScript(detectionScript(), QStringLiteral("<string>"));
        const QString url = QStringLiteral("https://github.com/ultralytics/assets/releases/download/v8.3.0/yolo11n.pt");
        QCOMPARE(capture.lines().mid(4),
                 (QStringList{
                     "{", "  \"success\": false,",
                     QStringLiteral("  \"error\": \"❌  Download failure for %1. Environment is not online.\"").arg(url),
                     "}"}));
        QCOMPARE(capture.lines().first(),
                 QStringLiteral("Downloading %1 to '%2'...").arg(url, dir.filePath("missing.pt")));
    }

    // Shutting the host down waits a bounded while for threads a script left
    // running; one that never ends does not keep the process from ending.
    // In a process of its own, since the host shuts down only once.
    void leftThreadsDoNotHoldTheEnd_data()
    {
        QTest::addColumn<QString>("threads");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("one that ends by itself") << "brief" << QStringList{"brief ended", "finalised"};
        // The thread that never ends keeps the interpreter from being finalised, so only the brief
        // thread's file appears.
        QTest::newRow("one that never ends besides") << "brief forever" << QStringList{"brief ended"};
    }

    void leftThreadsDoNotHoldTheEnd()
    {
        QFETCH(QString, threads);
        QFETCH(QStringList, marks);
        QTemporaryDir folder;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The program starts itself with three arguments, which makes main() run shutDownWith()
        // instead of the tests. The child inherits the environment and thus picks the same
        // interpreter.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--shut-down-with"), threads, folder.path()});
        const bool ended = child.waitForFinished(30000);
        if (!ended)
            child.kill();
        QVERIFY(ended);
        // The exit code has a meaning only after a normal exit, so the kind of exit is checked
        // first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The listing is sorted by name, so the marks in the rows have to be in that order too.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), marks);
    }

    // A package's pool of worker processes returns its result whichever way
    // they start; a forked worker never reaches the capture, what workers
    // print goes to the process's own output, and no process outlives the
    // host's. Each in a process of its own, under a watchdog.
    void packagesWorkerProcessesWork_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("programOnPath"); // this program, as python3, first on PATH
        QTest::addColumn<QStringList>("captured");
        QTest::addColumn<QStringList>("printed");
        const QStringList workers{"worker -1", "worker -2"};
        QTest::newRow("fork") << "fork" << false << QStringList{"[1, 2]"} << workers;
        QTest::newRow("spawn") << "spawn" << false << QStringList{"[1, 2]"} << workers;
        QTest::newRow("forkserver") << "forkserver" << false << QStringList{"[1, 2]"} << workers;
        // Here python3 on PATH is a link to this very program. The pool works only if the workers
        // are started with the real interpreter and not with the first python3 found.
        QTest::newRow("spawn, this program first on PATH") << "spawn" << true << QStringList{"[1, 2]"} << workers;
        // It leaves as a child of python3 would, with its own exit status and
        // its buffered output written.
        QTest::newRow("a forked child returning from the script")
            << "bare fork: pass" << false << QStringList{"child ended with 0"} << QStringList{"child"};
        QTest::newRow("a forked child calling sys.exit(0)")
            << "bare fork: sys.exit(0)" << false << QStringList{"child ended with 0"} << QStringList{"child"};
        QTest::newRow("a forked child calling sys.exit(3)")
            << "bare fork: sys.exit(3)" << false << QStringList{"child ended with 3"} << QStringList{"child"};
        // Python turns an exit message into status 1 and writes the text to standard error, so it
        // does not appear among the printed lines.
        QTest::newRow("a forked child calling sys.exit with a message")
            << "bare fork: sys.exit('bye')" << false << QStringList{"child ended with 1"} << QStringList{"child"};
        QTest::newRow("a forked child raising")
            << "bare fork: raise ValueError" << false << QStringList{"child ended with 1"} << QStringList{"child"};
        // "child" is printed first, but the expected lines are in sorted order. The second text is
        // not flushed by the script, so it arrives only if the child writes out its buffers on
        // leaving.
        QTest::newRow("a forked child leaving output in its buffer")
            << "bare fork: print('buffered'); sys.exit(0)" << false << QStringList{"child ended with 0"}
            << QStringList{"buffered", "child"};
    }

    void packagesWorkerProcessesWork()
    {
        QFETCH(QString, method);
        QFETCH(bool, programOnPath);
        QFETCH(QStringList, captured);
        QFETCH(QStringList, printed);
        // Processes orphaned below this one come to it, so that none escapes the count.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        // A child left from before would be counted against this row at the end, so the test
        // starts only with none.
        QCOMPARE(childProcesses(), QStringList());

        FixtureFolder folder;
        // Each worker writes its line with the line break in one piece and flushes it, so that the
        // lines of the two do not mix.
        folder.write(QStringLiteral("work.py"), "import sys\n"
                                                "def work(x):\n"
                                                "    sys.stdout.write('worker %d\\n' % x)\n"
                                                "    sys.stdout.flush()\n"
                                                "    return abs(x)\n");
        // The folder of the interpreter under test comes first, so a python3 looked up by name is
        // the matching version where that folder has one.
        QString path = interpreterBinFolder() + QStringLiteral(":/usr/bin:/bin");
        if (programOnPath) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("bin")));
            QVERIFY(
                QFile::link(QCoreApplication::applicationFilePath(), folder.filePath(QStringLiteral("bin/python3"))));
            // The colon at the end of the name separates the new folder from the rest of the list.
            path.prepend(folder.filePath(QStringLiteral("bin:")));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), path);
        QProcess child;
        child.setProcessEnvironment(environment);
        // Standard output is kept for the comparison below, while standard error, with the
        // tracebacks of the raising children, passes through to this process's own.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--workers"), method, folder.path()});
        const bool ended = child.waitForFinished(90000);
        if (!ended)
            child.kill();
        QVERIFY2(ended, "the pool hung");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Helper processes may need a moment to notice that their host is gone. They get ten
        // seconds, and each look at the list also reaps those that have ended.
        QDeadlineTimer deadline(10000);
        while (!childProcesses().isEmpty() && !deadline.hasExpired())
            QTest::qWait(50);
        QCOMPARE(childProcesses(), QStringList());

        QFile file(folder.filePath(QStringLiteral("captured")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Exactly one "host ended" is allowed. A second would mean that a forked child ran on into
        // the host's own code after the script.
        QCOMPARE(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 captured + QStringList{"host ended"});
        QStringList output = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The two workers finish in either order, so the lines are sorted before they are
        // compared.
        output.sort();
        QCOMPARE(output, printed);
    }

    void cleanupTestCase()
    {
        // Whatever finalisation prints is dropped: the capture is detached first.
        QCOMPARE(run(QStringLiteral("import atexit\natexit.register(print, 'at exit')")), QStringList{});
        // The host was built on the thread, so it goes first; the interpreter is shut down when
        // the thread goes.
        host.reset();
        thread.reset();
        QCOMPARE(capture.lines(), QStringList{});
    }
};

// The same program serves as the test and as the child process that two of the tests start.
// Exactly three arguments of which the first is a known mode lead to a child's work, and all other
// command lines go on to Qt Test.
int main(int argc, char **argv)
{
    const QString which = qEnvironmentVariable("ORVISK_TEST_PYTHON", QStringLiteral("debian"));
    // The path is needed by the child modes as well as by the tests, so it is found before the
    // arguments are looked at.
    libraryPath = pythonLibraryFor(which);
    if (libraryPath.isEmpty()) {
        std::printf("SKIP: no CPython %s shared library on this machine\n", qPrintable(which));
        return skipExitCode;
    }
    QCoreApplication app(argc, argv);
    try {
        if (argc == 4 && qstrcmp(argv[1], "--shut-down-with") == 0)
            return shutDownWith(QString::fromLocal8Bit(argv[2]).split(u' '), QString::fromLocal8Bit(argv[3]));
        if (argc == 4 && qstrcmp(argv[1], "--workers") == 0)
            return runWorkers(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception &failure) {
        // A child mode that throws ends with 1, which the test that started it sees as a wrong
        // exit code.
        std::printf("failed: %s\n", failure.what());
        return 1;
    }
    TestScriptHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scripthost.moc"
