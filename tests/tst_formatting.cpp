// The log's lines: the time stamp in the locale's separators, and the line
// breaks of a message.

#include "app/formatting.h"

#include <QTest>

// Both functions under test get all they need as arguments, the locale and the time included, so
// the results do not depend on the clock or settings of the machine.
class TestFormatting : public QObject
{
    Q_OBJECT

private slots:
    void logLinesCarryTheTime_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("line");
        // The 999 milliseconds are dropped, not rounded up to 09:05:04.
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << QTime(9, 5, 3, 999)
                                  << "[09:05:03] message";
        // This locale's own time format would give 11:59:59 PM; the log keeps to 24 hours.
        QTest::newRow("afternoon, no AM/PM")
            << QLocale(QLocale::English, QLocale::UnitedStates) << QTime(23, 59, 59) << "[23:59:59] message";
        // The separator comes from the locale, while midnight still has two digits in each part.
        QTest::newRow("Finnish dots") << QLocale(QLocale::Finnish, QLocale::Finland) << QTime(0, 0, 0)
                                      << "[00.00.00] message";
    }

    void logLinesCarryTheTime()
    {
        QFETCH(QLocale, locale);
        QFETCH(QTime, time);
        QFETCH(QString, line);
        QCOMPARE(logLine(time, QStringLiteral("message"), locale), line);
    }

    void lineBreaksBecomeLineFeeds_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one line") << "one line"
                                  << "one line";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("LF") << "a\nb"
                            << "a\nb";
        // The pair has to be recognised before a lone CR is, or it would become two breaks.
        QTest::newRow("CR LF: one break") << "a\r\nb"
                                          << "a\nb";
        QTest::newRow("lone CR") << "a\rb"
                                 << "a\nb";
        // The first CR stands alone and the second belongs to the LF: two breaks, not three or
        // one.
        QTest::newRow("CR CR LF: two breaks") << "a\r\r\nb"
                                              << "a\n\nb";
        // Only CR followed by LF is a pair; in this order each is a break of its own.
        QTest::newRow("LF CR: two breaks") << "a\n\rb"
                                           << "a\n\nb";
        QTest::newRow("all three") << "a\r\nb\rc\nd"
                                   << "a\nb\nc\nd";
        // A CR as the last character has nothing after it to look at and still becomes a line
        // feed.
        QTest::newRow("trailing CR") << "a\r"
                                     << "a\n";
        QTest::newRow("Japanese") << u"二行の\r\nメッセージ"_qs << u"二行の\nメッセージ"_qs;
    }

    void lineBreaksBecomeLineFeeds()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withLineFeeds(message), shown);
    }
};

QTEST_GUILESS_MAIN(TestFormatting)

#include "tst_formatting.moc"
