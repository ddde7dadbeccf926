// The script host's start-up as the program meets it: the two boxes and the
// exit code when it fails, nothing when it starts.

#include "app/startup.h"
#include "common/failure.h"
#include "recordingprompts.h"

#include <QTest>

// RecordingPrompts keeps the boxes in a list instead of opening windows, so the tests can compare
// texts and order. The start-up action is passed in as a callable, which lets a test throw a
// Failure without a script host.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void hostStartFailureShowsTwoBoxes()
    {
        RecordingPrompts prompts;
        const bool started = startScriptHost(
            [] { throw Failure(QStringLiteral("Error 2: Could not open Dll \"libpython3.8.so.1.0\"")); }, prompts);
        QVERIFY(!started);
        QCOMPARE(startFailureExitCode, 1);
        // The failure's own text comes first, then the general message.
        QCOMPARE(prompts.boxTexts(), (QStringList{"Error 2: Could not open Dll \"libpython3.8.so.1.0\"",
                                                  "Python could not be properly initialized. We must quit."}));
        for (const Prompts::Box &box : prompts.boxes) {
            QCOMPARE(box.caption, QStringLiteral("Error"));
            QCOMPARE(box.icon, Prompts::Icon::Error);
        }
    }

    void hostStartSuccessShowsNothing()
    {
        RecordingPrompts prompts;
        int calls = 0;
        QVERIFY(startScriptHost([&] { ++calls; }, prompts));
        // One run exactly: a second would start the host twice.
        QCOMPARE(calls, 1);
        QVERIFY(prompts.boxes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartup)

#include "tst_startup.moc"
