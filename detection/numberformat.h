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
