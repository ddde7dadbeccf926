/*
 * Turns doubles into text by taking decimal digits from std::to_chars and, where its layout does
 * not fit, splitting, rounding and padding those digits by hand. The functions that take a QLocale
 * use its decimal point; formatSingle and savedNumber take none. Non-finite values leave early
 * through nonFinite, because the layout code needs digits and an exponent to split. savedNumber
 * decides whether a text is rewritten at all and hands those it accepts to formatSingle.
 */
#include "detection/numberformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

QString nonFinite(double value)
{
    // NaN compares false with everything, so without this test first it would come out as "INF".
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Adds one unit in the last place of a string of decimal digits.
void incrementDigits(std::string &digits)
{
    // Each 9 turns into 0 and carries left until another digit absorbs it: "1299" becomes "1300".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached when no digit absorbed the carry: "999" is now "000" and becomes "1000", one digit
    // longer.
    digits.insert(digits.begin(), '1');
}

} // namespace

QString formatFixed(double value, int decimals, const QLocale &locale)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    // A negative count would turn huge in the size_t conversions below.
    decimals = std::max(decimals, 0);

    // Scientific form is the one shape the shortest text always takes: d[.ddd]e±x.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    Q_ASSERT(error == std::errc());
    const std::string_view text(buffer, end - buffer);
    const std::size_t ePos = text.find('e');
    std::string mantissa;
    for (char c : text.substr(0, ePos))
        if (c != '.')
            mantissa += c;
    int exponent = 0;
    // from_chars refuses a plus sign, so "e+01" is read from after it, while the minus of "e-05"
    // is left in.
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

    // value = 0.mantissa * 10^(exponent + 1); split at the decimal point.
    std::string integerPart;
    std::string fraction;
    if (exponent >= 0) {
        const std::size_t integerDigits = std::size_t(exponent) + 1;
        if (mantissa.size() <= integerDigits) {
            integerPart = mantissa + std::string(integerDigits - mantissa.size(), '0');
        } else {
            integerPart = mantissa.substr(0, integerDigits);
            fraction = mantissa.substr(integerDigits);
        }
    } else {
        integerPart = "0";
        // 0.05 arrives as "5" with exponent -2: one zero goes in front and the fraction is "05".
        fraction = std::string(std::size_t(-exponent - 1), '0') + mantissa;
    }

    std::string digits = integerPart;
    if (fraction.size() > std::size_t(decimals)) {
        // The first dropped digit alone decides: 12.125 at two decimals drops a 5, so "1212"
        // becomes "1213".
        const bool roundUp = fraction[std::size_t(decimals)] >= '5';
        digits += fraction.substr(0, std::size_t(decimals));
        if (roundUp)
            incrementDigits(digits);
    } else {
        digits += fraction + std::string(std::size_t(decimals) - fraction.size(), '0');
    }

    // Tested after rounding, so -0.004 at two decimals, now "000", loses its sign.
    const bool negative = std::signbit(value) && digits.find_first_not_of('0') != std::string::npos;
    QString result;
    result.reserve(int(digits.size()) + 3);
    if (negative)
        result += QLatin1Char('-');
    // Counting from the right stays correct after a carry: 9.99 at one decimal gives "100", split
    // into "10" and "0".
    result += QLatin1String(digits.data(), qsizetype(digits.size() - decimals));
    if (decimals > 0) {
        result += locale.decimalPoint();
        result += QLatin1String(digits.data() + digits.size() - decimals, decimals);
    }
    return result;
}

QString formatPercentage(double fraction, int decimals, const QLocale &locale)
{
    return formatFixed(fraction * 100.0, decimals, locale);
}

QString formatGeneral(double value, const QLocale &locale)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    Q_ASSERT(error == std::errc());
    QString result = QString::fromLatin1(buffer, end - buffer);
    if (result == QLatin1String("-0"))
        return QStringLiteral("0");
    result.replace(QLatin1Char('.'), locale.decimalPoint());
    return result;
}

QString formatSingle(double value)
{
    // Narrowing comes first so that the digits are the float's; a finite double above its range,
    // such as 1e39, becomes infinity and prints as "INF".
    const auto single = static_cast<float>(value);
    if (!std::isfinite(single))
        return nonFinite(std::isnan(value) ? value : double(single));
    // The shortest digits that read back as `single`: d[.ddd]e±x.
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(single), std::chars_format::scientific);
    Q_ASSERT(error == std::errc());
    const std::string_view text(buffer, end - buffer);
    const std::size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

    // signbit also sees the sign of -0.0, which a comparison with zero would miss.
    std::string out = std::signbit(single) ? "-" : "";
    // Python's repr: positional from 1e-4 up to 1e16, an exponent beyond.
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        char power[8];
        const auto powerEnd = std::to_chars(power, power + sizeof power, std::abs(exponent)).ptr;
        out += exponent < 0 ? "e-" : "e+";
        if (powerEnd - power < 2)
            out += '0';
        out.append(power, powerEnd);
    } else if (exponent < 0) {
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        const auto integerDigits = std::size_t(exponent) + 1;
        if (digits.size() <= integerDigits)
            out += digits + std::string(integerDigits - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, integerDigits) + '.' + digits.substr(integerDigits);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString savedNumber(const QString &printed)
{
    const QByteArray text = printed.toLatin1();
    const char *begin = text.constData();
    const char *end = begin + text.size();
    // Plain integers return before any conversion, since a float would alter large ones: 16777217
    // has no exact float.
    const char *digits = begin + (text.startsWith('-') ? 1 : 0);
    if (digits != end && std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; }))
        return printed;
    double value = 0;
    const auto [parsed, error] = std::from_chars(begin, end, value);
    // Trailing characters, as in "1.5x", and values outside a double's range also leave the text
    // as it is.
    if (error != std::errc() || parsed != end || !std::isfinite(static_cast<float>(value)))
        return printed;
    return formatSingle(value);
}
