/*
 * Turns times, messages and picture paths into the text that the log and the window's title show.
 * logLine() builds its stamp with the locale's separator and leaves a message's line breaks as
 * they are; withLineFeeds() is the separate step for those. The functions keep no state.
 */
#include "app/formatting.h"

#include "common/oneline.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The separator between hours and minutes in the locale's time format; ":"
// when the format writes words there instead of a separator.
QString timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]+")));
    if (hour >= 0) {
        qsizetype start = hour;
        while (start < format.size() && (format.at(start) == u'h' || format.at(start) == u'H'))
            ++start;
        const qsizetype minute = format.indexOf(u'm', start);
        if (minute > start) {
            // "HH:mm:ss" gives start 2 and minute 3, hence ":". "HH 'h' mm" gives " 'h' ", whose
            // letter and quotes lead to the fallback.
            const QString separator = format.mid(start, minute - start);
            const bool plain =
                std::none_of(separator.begin(), separator.end(), [](QChar c) { return c.isLetter() || c == u'\''; });
            if (plain)
                return separator;
        }
    }
    return QStringLiteral(":");
}

// hh:nn:ss, 24 hours, leading zeros, milliseconds dropped.
QString timeStamp(const QTime &time, const QLocale &locale)
{
    const QString separator = timeSeparator(locale);
    const auto twoDigits = [](int number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); };
    return twoDigits(time.hour()) + separator + twoDigits(time.minute()) + separator + twoDigits(time.second());
}

} // namespace

QString logLine(const QTime &time, const QString &message, const QLocale &locale)
{
    return QStringLiteral("[%1] %2").arg(timeStamp(time, locale), message);
}

QString withLineFeeds(const QString &message)
{
    QString text = message;
    // The pair goes first: the other way round, "a\r\nb" would become "a\n\nb" and show an empty
    // line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString windowCaption(const QString &picturePath, const QString &position)
{
    const QString product = QStringLiteral("Orvisk");
    if (picturePath.isEmpty())
        return product;
    const QString file = oneLine(QFileInfo(picturePath).fileName());
    // One arg() call fills both places at once, so a file name such as "50%1.png" is kept; with
    // chained calls the position would land in it.
    return (position.isEmpty() ? file : QStringLiteral("%1 (%2)").arg(file, position)) + QStringLiteral(" - ")
           + product;
}
