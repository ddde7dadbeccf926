/*
 * Checks how numbers become text: with fixed decimals, as percentages, in a short general form,
 * and in the form used for saved results. Most cases are table rows, with the locale given by name
 * where it matters, so the user's own locale cannot change the outcome. The rounding rows tie the
 * fixed and percentage forms to the decimal digits a reader sees and send halves away from zero.
 * The saved form works from text to text, because it has to keep what does not fit a 32-bit float.
 */
#include "detection/numberformat.h"

#include <QTest>

#include <limits>

class TestNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void fixed_data();
    void fixed();
    void percentage_data();
    void percentage();
    void general_data();
    void general();
    void generalAtEverySliderPosition();
    void savedNumbers_data();
    void savedNumbers();
};

void TestNumberFormat::fixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString c = QStringLiteral("C");
    // 12.125 is stored exactly, so this is a true tie; rounding to even would give 12.12.
    QTest::newRow("half exact in binary") << 12.125 << 2 << c << "12.13";
    // The stored double lies slightly under 1.005, so rounding its exact binary value would give
    // 1.00. The expected 1.01 comes from rounding the digits 1.005.
    QTest::newRow("half only in decimal") << 1.005 << 2 << c << "1.01";
    QTest::newRow("quarter tie") << 0.125 << 2 << c << "0.13";
    QTest::newRow("below half") << 12.124 << 2 << c << "12.12";
    QTest::newRow("many digits round up") << 91.22999999999999 << 2 << c << "91.23";
    // Rounding up the last 9 carries through both decimals into the integer part.
    QTest::newRow("carry into integer") << 9.995 << 2 << c << "10.00";
    // Here the carry adds a place: two integer digits become three.
    QTest::newRow("carry adds digit") << 99.95 << 1 << c << "100.0";
    QTest::newRow("pads zeros") << 100.0 << 1 << c << "100.0";
    QTest::newRow("zero") << 0.0 << 2 << c << "0.00";
    QTest::newRow("negative zero") << -0.0 << 2 << c << "0.00";
    // Once rounding leaves nothing but zeros, the minus sign must go too.
    QTest::newRow("negative rounds to zero") << -0.004 << 2 << c << "0.00";
    QTest::newRow("negative half away from zero") << -12.125 << 2 << c << "-12.13";
    // The tie at -0.5 goes away from zero to -1, the mirror image of 2.5 becoming 3.
    QTest::newRow("negative below half") << -0.5 << 0 << c << "-1";
    QTest::newRow("no decimals") << 2.5 << 0 << c << "3";
    // Large values are written out in full, without an exponent.
    QTest::newRow("huge") << 1e21 << 2 << c << "1000000000000000000000.00";
    // The 17 shortest digits of the largest double are followed by 292 zeros, 309 places in all;
    // the digits of its exact binary value do not appear.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 0 << c
                                    << QStringLiteral("17976931348623157") + QString(292, QLatin1Char('0'));
    QTest::newRow("tiny") << 1.5e-7 << 2 << c << "0.00";
    // 0.000005 is a tie at the fifth decimal, so it rounds up to 0.00001 and does not vanish.
    QTest::newRow("tiny half") << 5e-6 << 5 << c << "0.00001";
    QTest::newRow("tiny kept") << 1.25e-7 << 9 << c << "0.000000125";
    QTest::newRow("smallest subnormal") << 5e-324 << 2 << c << "0.00";
    QTest::newRow("no grouping") << 1234.5 << 2 << c << "1234.50";
    // German normally groups thousands with dots; the expected text takes only the comma from the
    // locale, and .25 rounds up to ,3.
    QTest::newRow("comma, no grouping") << 1234567.25 << 1 << QStringLiteral("de_DE") << "1234567,3";
    QTest::newRow("french comma") << 91.23 << 2 << QStringLiteral("fr_FR") << "91,23";
    QTest::newRow("negative with comma") << -3.25 << 1 << QStringLiteral("de_DE") << "-3,3";
    // Values that are not finite give a fixed word, and the two decimals asked for have no effect.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 2 << c << "NaN";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << c << "INF";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 2 << c << "-INF";
}

void TestNumberFormat::fixed()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(formatFixed(value, decimals, QLocale(locale)), expected);
}

void TestNumberFormat::percentage_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString c = QStringLiteral("C");
    QTest::newRow("log 0.9123") << 0.9123 << 2 << c << "91.23";
    QTest::newRow("label 0.9123") << 0.9123 << 1 << c << "91.2";
    QTest::newRow("log 1") << 1.0 << 2 << c << "100.00";
    QTest::newRow("label 1") << 1.0 << 1 << c << "100.0";
    QTest::newRow("label 0") << 0.0 << 1 << c << "0.0";
    // A hundred times 0.12125 is 12.125, again a tie that goes up.
    QTest::newRow("half at third decimal") << 0.12125 << 2 << c << "12.13";
    // 12.345 lies below half in binary: printf("%.2f") gives 12.34.
    QTest::newRow("half only in decimal") << 0.12345 << 2 << c << "12.35";
    // The product is 56.99999999999999.
    QTest::newRow("product below integer") << 0.57 << 2 << c << "57.00";
    QTest::newRow("label half up") << 0.91250 << 1 << c << "91.3";
    // The float widened to double carries extra digits behind 0.876543; two decimals of the
    // percentage hide them.
    QTest::newRow("float32 confidence") << double(0.876543f) << 2 << c << "87.65";
    QTest::newRow("german") << 0.9123 << 2 << QStringLiteral("de_DE") << "91,23";
}

void TestNumberFormat::percentage()
{
    QFETCH(double, fraction);
    QFETCH(int, decimals);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // The expected texts hold the number alone, without a percent sign.
    QCOMPARE(formatPercentage(fraction, decimals, QLocale(locale)), expected);
}

void TestNumberFormat::general_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString c = QStringLiteral("C");
    QTest::newRow("start") << 0.25 << c << "0.25";
    QTest::newRow("one decimal") << 0.3 << c << "0.3";
    QTest::newRow("zero") << 0.0 << c << "0";
    QTest::newRow("negative zero") << -0.0 << c << "0";
    QTest::newRow("one") << 1.0 << c << "1";
    QTest::newRow("leading zero decimal") << 0.07 << c << "0.07";
    // The sum is 0.30000000000000004 at 17 digits; at 15 significant digits the tail disappears
    // and the trailing zeros are dropped.
    QTest::newRow("15 digits hide binary noise") << 0.1 + 0.2 << c << "0.3";
    QTest::newRow("15 digits kept") << 0.123456789012345 << c << "0.123456789012345";
    QTest::newRow("no grouping") << 1234567.5 << c << "1234567.5";
    QTest::newRow("negative") << -0.5 << c << "-0.5";
    // Unlike the fixed form, this one changes to an exponent for very large and very small values,
    // with at least two exponent digits.
    QTest::newRow("huge") << 1e20 << c << "1e+20";
    QTest::newRow("tiny") << 1.5e-7 << c << "1.5e-07";
    QTest::newRow("comma") << 0.25 << QStringLiteral("de_DE") << "0,25";
    QTest::newRow("comma, no grouping") << 1234567.5 << QStringLiteral("fr_FR") << "1234567,5";
}

void TestNumberFormat::general()
{
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(formatGeneral(value, QLocale(locale)), expected);
}

// Builds the expected text from integers alone, so no floating-point rounding can slip into the
// expectation.
void TestNumberFormat::generalAtEverySliderPosition()
{
    for (int position = 0; position <= 100; ++position) {
        QString expected;
        // The integer division is exact at both ends and gives 0 or 1.
        if (position == 0 || position == 100) {
            expected = QString::number(position / 100);
        } else {
            // Padding to two digits turns 7 into 0.07; without it the text would be 0.7.
            expected = QStringLiteral("0.%1").arg(position, 2, 10, QLatin1Char('0'));
            // Position 30 gives 0.30 and is cut to 0.3. One cut is enough, since 0 and 100 were
            // handled above.
            if (expected.endsWith(QLatin1Char('0')))
                expected.chop(1);
        }
        QCOMPARE(formatGeneral(position / 100.0, QLocale::c()), expected);
    }
}

// The numbers of saved and copied results: the script's text of a 32-bit
// value, shortest; what reads back as another value, or no number, kept.
void TestNumberFormat::savedNumbers_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("saved");
    // The printed text is a 32-bit float shown with a double's digits. 135.00002 is the shortest
    // text that still leads to the same float.
    QTest::newRow("a box edge in 32 bits") << "135.00001525878906"
                                           << "135.00002";
    QTest::newRow("a confidence in 32 bits") << "0.9122999906539917"
                                             << "0.9123";
    QTest::newRow("one that is short already") << "0.5"
                                               << "0.5";
    // A float keeps its .0 and an integer gains none, so the kind of number stays visible in the
    // saved text.
    QTest::newRow("a whole float") << "20.0"
                                   << "20.0";
    QTest::newRow("an integer") << "16"
                                << "16";
    QTest::newRow("a negative integer") << "-3"
                                        << "-3";
    // A 32-bit float cannot hold these twelve digits, so passing through one would change the
    // integer.
    QTest::newRow("a large integer, kept whole") << "123456789012"
                                                 << "123456789012";
    QTest::newRow("negative") << "-12.300000190734863"
                              << "-12.3";
    // The sign of zero survives here, while formatFixed drops it.
    QTest::newRow("minus zero") << "-0.0"
                                << "-0.0";
    // The exponent marks a float, so the result is 0.0 and not 0.
    QTest::newRow("zero in an exponent") << "0e0"
                                         << "0.0";
    QTest::newRow("a double's digits beyond 32 bits") << "0.1"
                                                      << "0.1";
    QTest::newRow("small, positional") << "0.00012345"
                                       << "0.00012345";
    // Small values change to an exponent, written with at least two digits; 0.00012345 above is
    // still positional.
    QTest::newRow("smaller, with an exponent") << "1.0000000116860974e-07"
                                               << "1e-07";
    QTest::newRow("large, positional") << "1234567.0"
                                       << "1234567.0";
    QTest::newRow("larger, with an exponent") << "1.5e+20"
                                              << "1.5e+20";
    // Sixteen digits before the point are still written out, while 1.5e+20 above keeps its
    // exponent.
    QTest::newRow("up to sixteen digits positional") << "1e15"
                                                     << "1000000000000000.0";
    QTest::newRow("the largest 32-bit float") << "3.4028234663852886e+38"
                                              << "3.4028235e+38";
    // As a 32-bit float this would be infinity, so the text stays exactly as it came, even its
    // exponent without a plus sign.
    QTest::newRow("beyond 32 bits: kept") << "1e39"
                                          << "1e39";
    QTest::newRow("a text that is no number") << "abc"
                                              << "abc";
    QTest::newRow("empty") << ""
                           << "";
}

void TestNumberFormat::savedNumbers()
{
    QFETCH(QString, printed);
    QFETCH(QString, saved);
    QCOMPARE(savedNumber(printed), saved);
    // What is written reads back as the same 32-bit value.
    bool ok = false;
    const float written = saved.toFloat(&ok);
    // Skips rows without a usable float, such as abc or 1e39, and rows whose text did not change,
    // where there is nothing to compare.
    if (ok && printed != saved)
        QCOMPARE(written, printed.toFloat());
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
