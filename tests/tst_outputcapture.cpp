// The output capture's rules, fed as Python's streams feed it: text in
// pieces of any length, lines completed by line feeds.

#include "scripthost/outputcapture.h"

#include <QTest>

namespace {

// Writes each piece in turn, as separate writes; Latin-1 pieces take the
// path of Python's ASCII text.
QStringList captured(const QStringList &pieces, bool latin1 = false)
{
    // A new capture for each call, so no half line or open colour sequence is left from an earlier
    // row.
    OutputCapture capture;
    for (const QString &piece : pieces) {
        // toLatin1 makes temporary bytes that last until the end of the statement, while the view
        // only points at them; write must have taken the text by then.
        if (latin1)
            capture.write(QLatin1StringView(piece.toLatin1()));
        else
            capture.write(QStringView(piece));
    }
    // Holds completed lines only; text still waiting for its line feed is not among them.
    return capture.lines();
}

} // namespace

class TestOutputCapture : public QObject
{
    Q_OBJECT

private slots:
    void assemblesLines_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("lines");

        // A carriage return is removed and does not split the line, so a and b end up together.
        QTest::newRow("carriage return dropped") << QStringList{"a\rb\n"} << QStringList{"ab"};
        QTest::newRow("CR LF is one line end") << QStringList{"one\r\ntwo\r\n"} << QStringList{"one", "two"};
        // A line is cut at 257 units: 257 + 257 + 86 = 600.
        QTest::newRow("600 characters in three pieces")
            << QStringList{QString(600, u'x') + u'\n'}
            << QStringList{QString(257, u'x'), QString(257, u'x'), QString(86, u'x')};
        // The cut happens as soon as the 257th unit arrives, so the line feed after it ends a new,
        // empty line.
        QTest::newRow("exactly 257 then an empty line")
            << QStringList{QString(257, u'y') + u'\n'} << QStringList{QString(257, u'y'), QString()};
        // The count runs on from one write to the next: 200 a and 57 b fill the first line, and 43
        // b are left over.
        QTest::newRow("the cut counts across writes")
            << QStringList{QString(200, u'a'), QString(100, u'b') + u'\n'}
            << QStringList{QString(200, u'a') + QString(57, u'b'), QString(43, u'b')};
        // Tab, 0x7f and U+0085 stay; 0x01, NUL and 0x0b go. The literals are split because a hex
        // escape would otherwise swallow a following letter such as c or e as another digit.
        QTest::newRow("tab kept, other controls dropped") << QStringList{QStringLiteral("a\tb\x01"
                                                                                        "c")
                                                                         + QChar(0)
                                                                         + QStringLiteral("d\x7f"
                                                                                          "e\x0b"
                                                                                          "f\u0085g\n")}
                                                          << QStringList{QStringLiteral("a\tbcd\x7f"
                                                                                        "ef\u0085g")};
        // Only kept characters count: 256 z and the q make 257, the cut follows, and the line feed
        // then ends an empty line.
        QTest::newRow("dropped controls do not count to 257")
            << QStringList{QString(256, u'z') + QStringLiteral("\r\r\rq\n")}
            << QStringList{QString(256, u'z') + u'q', QString()};
        QTest::newRow("empty lines kept") << QStringList{"\n\nz\n"} << QStringList{"", "", "z"};
        QTest::newRow("no line feed: nothing yet") << QStringList{"abc", "def"} << QStringList();
        QTest::newRow("pending text joins the next write")
            << QStringList{"ab", "c\nd", "\n"} << QStringList{"abc", "d"};
        // A surrogate without its partner passes unchanged, and the two units of the emoji stay
        // together.
        QTest::newRow("lone surrogate and astral characters kept")
            << QStringList{QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b 😀\n")}
            << QStringList{QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b 😀")};
        QTest::newRow("colour sequences removed")
            << QStringList{QStringLiteral("\x1b[1;31mred\x1b[0m plain\n")} << QStringList{"red plain"};
        // The capture has to remember between writes that it is inside a sequence, as the three
        // parts arrive separately.
        QTest::newRow("a sequence split across writes")
            << QStringList{QStringLiteral("a\x1b"), QStringLiteral("[3"), QStringLiteral("1mb\n")} << QStringList{"ab"};
        // ESC alone starts nothing: it disappears and the x after it is ordinary text.
        QTest::newRow("ESC not followed by [ is dropped alone")
            << QStringList{QStringLiteral("a\x1bxb\n")} << QStringList{"axb"};
        // The unfinished sequence is dropped and the line feed still ends the line, so a missing
        // final letter cannot swallow the next line.
        QTest::newRow("a line feed ends an unfinished sequence")
            << QStringList{QStringLiteral("a\x1b[12\nb\n")} << QStringList{"a", "b"};
    }

    void assemblesLines()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, lines);
        QCOMPARE(captured(pieces), lines);
        // Repeats the row through the Latin-1 overload if its text is pure ASCII, so both
        // overloads must agree. Rows with U+0085, a surrogate or an emoji run once.
        const bool latin1 = std::all_of(pieces.begin(), pieces.end(), [](const QString &piece) {
            return std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() < 0x80; });
        });
        if (latin1)
            QCOMPARE(captured(pieces, true), lines);
    }

    // The line a long run's status shows: what a terminal would show last,
    // so a progress bar that redraws itself after a carriage return shows
    // its newest state.
    void lastLineAsATerminalShowsIt_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("nothing printed") << QStringList() << QString();
        QTest::newRow("completed lines") << QStringList{"one\ntwo\n"} << "two";
        // Text without its line feed comes before the last completed line.
        QTest::newRow("a line being written") << QStringList{"one\n", "tw"} << "tw";
        // The text after the latest carriage return replaces what stood before it, and its leading
        // space is kept.
        QTest::newRow("progress redrawn") << QStringList{"\r 10%|#", "\r 55%|#####"} << " 55%|#####";
        // A carriage return with nothing after it has not overwritten anything yet, so the
        // previous state still shows.
        QTest::newRow("progress before its next redraw")
            << QStringList{"\r 10%|#", "\r 55%|#####", "\r"} << " 55%|#####";
        // A completed line also shows just its part after the last carriage return, although
        // lines() drops the carriage return and joins both parts.
        QTest::newRow("progress done") << QStringList{"\r 10%|#", "\r100%|##########\n"} << "100%|##########";
        QTest::newRow("an empty line after the bar") << QStringList{"\r100%|#\n\n"} << "";
    }

    void lastLineAsATerminalShowsIt()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QString, lastLine);
        OutputCapture capture;
        for (const QString &piece : pieces)
            capture.write(QStringView(piece));
        QCOMPARE(capture.lastLine(), lastLine);
    }

    // Past its limit the capture keeps the newest whole lines that fit, in
    // order, nothing lost between them.
    void keepsTheNewestLinesWhenFull()
    {
        QString many;
        for (int i = 0; i < 10200; ++i)
            many += QString::number(i) + u'\n';
        OutputCapture capture({}, 1000);
        // The limit of 1,000 counts UTF-16 units including two for each line end, so a five-digit
        // line costs 7: 142 lines take 994, and one more would need 1,001.
        capture.write(QLatin1StringView(many.toLatin1()));
        const QStringList lines = capture.lines();
        QCOMPARE(lines.last(), QStringLiteral("10199"));
        // 166 lines of five digits and their line ends fill 1,162 units; 142 fit.
        QCOMPARE(lines.size(), 142);
        // 10,200 numbers less the 142 kept leave 10058 as the first.
        QCOMPARE(lines.first(), QStringLiteral("10058"));
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString::number(10058 + i));
        QCOMPARE(capture.lineCount(), 142);
        // The text closes each line with CR LF, the last one included.
        QCOMPARE(capture.text(), lines.join(u"\r\n"_qs) + u"\r\n"_qs);

        // Megabytes in one write: still the newest 10,000 pieces of 257 units
        // and their line ends, nothing lost in between.
        constexpr qsizetype room = qsizetype(10000) * 259;
        OutputCapture big({}, room);
        big.write(QStringView(QString(5000000, u'm') + u'\n'));
        const QStringList pieces = big.lines();
        // The write makes 19,455 full pieces and one of 65 units. The newest 10,000 take 9,999 ×
        // 259 + 67 = 2,589,808 of the 2,590,000 units, too few left for another full piece.
        QCOMPARE(pieces.size(), 10000);
        QCOMPARE(pieces.last().size(), 5000000 % 257);
        QCOMPARE(pieces.first().size(), 257);
        // Bounds the memory held, not just the text: the room, a quarter more, and one longest
        // line with its line end.
        QVERIFY(big.textCapacity() <= room + room / 4 + OutputCapture::maxLineLength + 2);
    }

    // A segmentation model's document at its largest: 300 outlines of 500
    // points, printed by json.dumps(..., indent=2) one number a line, reaches
    // the parser whole, and the capture's memory stays within its bound.
    void largestDocumentKeptWhole()
    {
        QString document = u"{\n  \"success\": true,\n  \"detections\": ["_qs;
        for (int outline = 0; outline < 300; ++outline) {
            document += outline ? u",\n    {\n"_qs : u"\n    {\n"_qs;
            document += u"      \"bbox\": [\n        8.227372169494629,\n        8.241442680358887,\n"
                        "        3996.79736328125,\n        2996.638916015625\n      ],\n"
                        "      \"confidence\": 0.5423265099525452,\n      \"class_id\": 0,\n"
                        "      \"class_name\": \"person\",\n      \"polygon\": ["_qs;
            // A point takes four lines, so 300 outlines of 500 points alone make 600,000.
            for (int point = 0; point < 500; ++point)
                document += (point ? u",\n        [\n          "_qs : u"\n        [\n          "_qs)
                            + u"2047.2864990234375,\n          2851.39111328125\n        ]"_qs;
            document += u"\n      ]\n    }"_qs;
        }
        document += u"\n  ],\n  \"count\": 300,\n  \"task\": \"segment\"\n}\n"_qs;
        OutputCapture capture;
        // The leading line feed makes an empty line, so this write adds two lines ahead of the
        // document.
        capture.write(QStringLiteral("\nimage 1/1 /p/a.jpg: 480x640 300 persons, 131.0ms\n"));
        // As Python's print hands it over: the text, then its line break.
        capture.write(QLatin1StringView(document.toLatin1().chopped(1)));
        capture.write(QLatin1StringView("\n"));
        QString expected = document;
        expected.replace(u"\n"_qs, u"\r\n"_qs);
        // The counts match only if no line of the document is long enough to be cut at 257 units.
        QCOMPARE(capture.lineCount(), 2 + document.count(u'\n'));
        // Removes the empty line and the image line, so that what remains is the JSON alone.
        capture.deleteFirstLines(2);
        QVERIFY(capture.text() == expected);
        QVERIFY(capture.textCapacity() <= OutputCapture::maxBuffer);
    }

    void linesTakenAndDeleted()
    {
        // The first constructor argument is a list of lines the capture starts with, complete with
        // their line ends.
        OutputCapture capture({OutputCapture::designLine});
        QCOMPARE(capture.text(), OutputCapture::designLine + QStringLiteral("\r\n"));
        capture.clear();
        QCOMPARE(capture.text(), QString());
        capture.write(QStringView(u"one\ntwo\nthree\n"));
        QCOMPARE(capture.text(), QStringLiteral("one\r\ntwo\r\nthree\r\n"));
        capture.deleteFirstLines(1);
        QCOMPARE(capture.text(), QStringLiteral("two\r\nthree\r\n"));
        capture.deleteFirstLines(5); // more than are left: the rest goes
        QCOMPARE(capture.lines(), QStringList());
        capture.deleteFirstLines(1); // none left: no effect
        QCOMPARE(capture.lines(), QStringList());

        // The newest lines alone, also after the oldest were dropped.
        OutputCapture small({}, 20);
        // With line ends the lines cost 5, 5, 7, 6 and 6 units. The last three need 19 of the 20;
        // adding two would make 24.
        small.write(QStringView(u"one\ntwo\nthree\nfour\nfive\n"));
        QCOMPARE(small.lines(), (QStringList{"three", "four", "five"}));
        // The argument asks for that many of the newest lines, returned in their original order;
        // more than are held gives all of them.
        QCOMPARE(small.lines(2), (QStringList{"four", "five"}));
        QCOMPARE(small.lines(1), QStringList{"five"});
        QCOMPARE(small.lines(0), QStringList());
        QCOMPARE(small.lines(3), (QStringList{"three", "four", "five"}));
        QCOMPARE(small.lines(10), (QStringList{"three", "four", "five"}));
    }

    void detachedCaptureDropsLines()
    {
        OutputCapture capture;
        // The pend after the line feed is still unfinished when the capture is detached.
        capture.write(QStringView(u"kept\npend"));
        capture.detach();
        capture.write(QStringView(u"ing\nlater\n"));
        // After detach, neither the rest of the pending line nor a new complete line arrives,
        // while lines held before stay readable.
        QCOMPARE(capture.lines(), QStringList{"kept"});
    }
};

QTEST_GUILESS_MAIN(TestOutputCapture)

#include "tst_outputcapture.moc"
