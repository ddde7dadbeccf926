#pragma once

#include <QChar>

// 0 to 9 only: the numbers of a detection document have no other digits,
// though Unicode counts many more (QChar::isDigit).
constexpr bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
