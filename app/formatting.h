#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// `value` in the shortest general decimal form (at most 15 significant
// digits, no trailing zeros) with the locale's decimal separator: 0.25, 0.3, 1.
QString shortestDecimal(double value, const QLocale &locale);

// The separator between hours and minutes in the locale's time format; ":"
// when the format writes words there instead of a separator.
QString timeSeparator(const QLocale &locale);

// hh:nn:ss, 24 hours, leading zeros, milliseconds dropped.
QString timeStamp(const QTime &time, const QLocale &locale);

// "[%s] %s" with the time stamp and the message unchanged.
QString logLine(const QTime &time, const QString &message, const QLocale &locale);
