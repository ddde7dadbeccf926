#pragma once

#include <QString>

// `text`, a name the program puts into a line of the log (a file's, a
// folder's, a class's), as one line that shows every character: a line
// break (LF, CR, CR LF, NEL, U+2028, U+2029) as "⏎", a tab or another C0
// control character as its sign of the Control Pictures ("␉"), DEL as "␡",
// any other C1 control character as "�". Anything else as it is.
inline QString oneLine(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            shown += QChar(0x23CE);
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c < 0x20) {
            shown += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7F) {
            shown += QChar(0x2421);
        } else if (c >= 0x80 && c < 0xA0) {
            shown += QChar(0xFFFD);
        } else {
            shown += text.at(i);
        }
    }
    return shown;
}
