#pragma once

#include <QLocale>
#include <QString>

// Numbers shown to the user: ASCII digits, "-" for negatives, the locale's
// decimal separator and never a group separator.

// Fixed point with exactly `decimals` decimals (0 or more), rounded half away
// from zero on the shortest decimal text that reads back as `value`, so that
// 12.125 gives 12.13 and 1.005 gives 1.01 although their binary values lie
// just below. A value that rounds to zero has no sign. NaN and infinities are
// written as "NaN", "INF" and "-INF".
QString formatFixed(double value, int decimals, const QLocale &locale);

// `fraction` times 100 (the double product) with formatFixed; no "%" sign.
QString formatPercentage(double fraction, int decimals, const QLocale &locale);

// Shortest general form with at most 15 significant digits, trailing zeros
// dropped: 0.25, 0.3, 0, 1, 0.07. Exponent form ("1e+20", "1e-07") only below
// 1e-4 or from 1e15 on.
QString formatGeneral(double value, const QLocale &locale);

// The numbers of the results as they are saved and copied, written for
// programs rather than people: ASCII, "." as the decimal point, whatever the
// user's locale.

// The shortest decimal that reads back as the 32-bit float nearest `value`
// (the precision the detection model computes in), laid out as Python
// writes a float: "135.00002" for 135.00001525878906, "0.9123", "20.0",
// "0.0001", "1e-05", "1.5e+20", "-0.0". Beyond a 32-bit float's range, and
// for NaN, "INF", "-INF" and "NaN".
QString formatSingle(double value);

// A number of the results as saved and copied, from `printed`, its text as
// the script printed it: an integer ("16") as it is; any other number as
// formatSingle writes its value; a text that is no number, or a number
// beyond a 32-bit float's range, as it is.
QString savedNumber(const QString &printed);
