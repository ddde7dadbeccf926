#include "common/failure.h"
#include "recordingprompts.h"
#include "scripthost/cpython/pythonlibrary.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"
#include "testpaths.h"

#include <QTest>

class TestPythonLibrary : public QObject
{
    Q_OBJECT

    static QString startFailure(const QStringList &candidates)
    {
        OutputCapture capture;
        RecordingPrompts prompts;
        try {
            // Only construction is under test; the host is destroyed at once if it succeeds.
            ScriptHost host(candidates, {}, capture, prompts);
        } catch (const Failure &failure) {
            return failure.message();
        }
        // Matches no expected message, so an unexpected start fails the comparison.
        return QStringLiteral("<started>");
    }

private slots:
    void triesNewestFirst()
    {
        QCOMPARE(cpython::PythonLibrary::defaultCandidates(),
                 (QStringList{"libpython3.13.so.1.0", "libpython3.12.so.1.0", "libpython3.11.so.1.0",
                              "libpython3.10.so.1.0", "libpython3.9.so.1.0", "libpython3.8.so.1.0"}));
    }

    void reportsDiscoveryFailures_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing loads: the last name tried")
            << QStringList{"libpython3.13.so.9.9", "/nowhere/libpython3.8.so.1.0"} << QString()
            << "Error 2: Could not open Dll \"/nowhere/libpython3.8.so.1.0\"";
        QTest::newRow("an entry point missing")
            << QStringList{"libz.so.1"} << QString() << "Error 2: could not map symbol \"Py_GetVersion\"";
        // The first library opens but lacks the symbol, and the error stands although a usable
        // candidate follows. Only a failure to open moves the search on, as in the first row.
        QTest::newRow("no older version after a failure")
            << QStringList{"libz.so.1", testpaths::fakePython()} << QString()
            << "Error 2: could not map symbol \"Py_GetVersion\"";
        QTest::newRow("unsupported version") << QStringList{testpaths::fakePython()} << "version"
                                             << "Python initialization failed: unsupported Python version 3.7.9";
        QTest::newRow("configuration elsewhere")
            << QStringList{testpaths::fakePython()} << "layout"
            << "Python initialization failed: unexpected configuration layout of Python 3.12";
    }

    void reportsDiscoveryFailures()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, mode);
        QFETCH(QString, message);
        // Set for every row, even when empty, so that a mode such as "version" does not carry over
        // into the next row.
        qputenv("FAKE_PYTHON_MODE", mode.toUtf8());
        QCOMPARE(startFailure(candidates), message);
    }

    // Last: an interpreter that failed to initialise cannot be tried again.
    void reportsTheInterpretersStatus()
    {
        // Clears the "layout" mode left by the last data row, which would otherwise still be set
        // here.
        qputenv("FAKE_PYTHON_MODE", "");
        qputenv("FAKE_PYTHON_MESSAGE", "failed to get the Python codec of the filesystem encoding");
        QCOMPARE(
            startFailure({testpaths::fakePython()}),
            QStringLiteral("Python initialization failed: failed to get the Python codec of the filesystem encoding"));
    }
};

QTEST_GUILESS_MAIN(TestPythonLibrary)
#include "tst_pythonlibrary.moc"
