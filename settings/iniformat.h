#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The initialisation-file format, read the way Windows reads it: "[section]"
// lines and "key=value" lines, names compared without regard to case, only the
// first section of a name and in it the first key of a name counting, blanks
// around names and values ignored, one pair of matching quotes around a value
// dropped. Works on the file's bytes, so that an edit leaves every line it does
// not concern byte for byte as it was, whatever its encoding. Text is UTF-8; a
// byte order mark is skipped.
namespace IniFormat {

// The value of key in section; empty optional when the section or key is absent.
std::optional<QString> value(const QByteArray &content, QStringView section, QStringView key);

// content with key in section set to value. A missing key goes after the last
// entry of the section, a missing section at the end of the file. A line break
// in value becomes a space, and a value that reading would change (blanks or
// matching quotes at its ends) is written inside double quotes, so value()
// gives back the value written and no edit adds a line or a key of its own.
QByteArray withValue(const QByteArray &content, QStringView section, QStringView key, const QString &value);

} // namespace IniFormat
