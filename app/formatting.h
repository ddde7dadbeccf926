#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// "[%s] %s" with the time stamp and the message unchanged.
QString logLine(const QTime &time, const QString &message, const QLocale &locale);

// The message with each line break a line feed: "\r\n" and a lone "\r" become
// "\n", so that the log shows every line of it, and shows it once.
QString withLineFeeds(const QString &message);

// The window's caption: 「FILE - Orvisk」 while the picture of `picturePath`
// is shown, 「FILE (3 / 10) - Orvisk」 with its `position` in its folder
// where one is known, 「Orvisk」 while none is shown.
QString windowCaption(const QString &picturePath, const QString &position);
