// Where the detection document starts among the lines the script printed.

#include "detectionrun/detectionrun.h"

#include <QTest>

class TestDetectionDocument : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix two rules: the last line that is exactly "{" starts the document, and without
    // one the first three lines are skipped, or fewer if fewer were printed.
    void startsAtTheLastBraceLine_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qsizetype>("start");

        const QStringList document{"{", "  \"success\": true,", "  \"detections\": [],", "  \"count\": 0", "}"};
        // Three lines, the first of them empty, which is where the three skipped without a brace
        // line come from.
        const QStringList perCall{"", "image 1/1 /p/a.png: 480x640 (no detections), 31.0ms",
                                  "Speed: 0.5ms preprocess, 31.0ms inference, 0.3ms postprocess per image at "
                                  "shape (1, 3, 480, 640)"};
        QTest::newRow("the package's three lines") << perCall + document << qsizetype(3);
        QTest::newRow("nothing before") << document << qsizetype(0);
        // Three notice lines and the three of the call put the document at 3 + 3 = 6.
        QTest::newRow("a settings notice first")
            << QStringList{"Creating new Ultralytics Settings v0.0.6 file ✅ ", "View ...", "Update ..."} + perCall
                   + document
            << qsizetype(6);
        QTest::newRow("a summary line cut in two")
            << QStringList{"", QString(257, u'x'), "y, 12.0ms", "Speed: ..."} + document << qsizetype(4);
        QTest::newRow("a brace line of the package's own before the document")
            << QStringList{"{", "noise"} + perCall + document << qsizetype(5);
        QTest::newRow("an indented brace is nested, not the start")
            << document.mid(0, 2) + QStringList{"  {", "    \"bbox\": ["} << qsizetype(0);
        QTest::newRow("a brace with blanks is not the line")
            << QStringList{"a", "b", "c", "{ ", " {", "{}"} << qsizetype(3);
        QTest::newRow("no brace line: three go") << QStringList{"a", "b", "c", "d", "e"} << qsizetype(3);
        // Never past the end: of two lines both go, and the result equals the list's size.
        QTest::newRow("no brace line, fewer than three") << QStringList{"a", "b"} << qsizetype(2);
        QTest::newRow("nothing printed") << QStringList() << qsizetype(0);
        // The traceback begins at index 3, so it is kept whole.
        QTest::newRow("a traceback after the package's lines")
            << perCall + QStringList{"Traceback (most recent call last):", "NameError: name 'x' is not defined"}
            << qsizetype(3);
    }

    void startsAtTheLastBraceLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(qsizetype, start);
        QCOMPARE(detectionDocumentStart(lines), start);
    }
};

QTEST_GUILESS_MAIN(TestDetectionDocument)

#include "tst_detectiondocument.moc"
