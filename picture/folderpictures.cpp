/*
 * Lists the pictures of a folder in the order a file manager shows them and finds places in that
 * list. folderPictures sorts with naturalLess, and neighbourPicture bisects with the same
 * comparison, so the list it gets must still be in that order. folderPosition compares whole
 * absolute paths, the form folderPictures returns. No state is kept between calls.
 */
#include "picture/folderpictures.h"

#include "picture/picture.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// ASCII digits only: compareNumbers strips u'0' and compares code units, which would misjudge
// digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The end of the run that starts at `from`: digits or not digits.
qsizetype runEnd(const QString &text, qsizetype from)
{
    // `from` must lie inside the text. The result is at least from + 1, so the loop in
    // naturalTextLess always advances.
    const bool digits = isDigit(text[from]);
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]) == digits)
        ++end;
    return end;
}

// -1, 0 or 1: the numbers two runs of digits stand for, of any length.
int compareNumbers(QStringView a, QStringView b)
{
    const auto significant = [](QStringView run) {
        qsizetype zeros = 0;
        // The last digit stays even when it is a zero, so "000" is compared as "0".
        while (zeros + 1 < run.size() && run[zeros] == u'0')
            ++zeros;
        return run.sliced(zeros);
    };
    const QStringView x = significant(a), y = significant(b);
    // Without leading zeros the longer run is the larger number, so nothing is converted and
    // nothing can overflow: "10" beats "9" by length.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int order = x.compare(y);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

namespace {

bool naturalTextLess(const QString &a, const QString &b)
{
    int leadingZeros = 0; // the first difference in leading zeros: a tie-breaker
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const qsizetype endA = runEnd(a, i), endB = runEnd(b, j);
        const QStringView runA = QStringView(a).sliced(i, endA - i), runB = QStringView(b).sliced(j, endB - j);
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int order = compareNumbers(runA, runB))
                return order < 0;
            // The numbers are equal here, so a different length means different leading zeros.
            // Only the first such difference is kept: "a1b01" comes before "a01b1".
            if (leadingZeros == 0 && runA.size() != runB.size())
                leadingZeros = runA.size() < runB.size() ? -1 : 1;
        } else {
            if (const int order = runA.compare(runB, Qt::CaseInsensitive))
                return order < 0;
        }
        i = endA;
        j = endB;
    }
    if (i < a.size() || j < b.size())
        return i >= a.size(); // the shorter name, its start the same, first
    if (leadingZeros)
        return leadingZeros < 0;
    return a < b;
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    // The name before its extension first, as file managers sort: "cat.png"
    // before "cat2.png".
    const qsizetype dotA = a.lastIndexOf(u'.'), dotB = b.lastIndexOf(u'.');
    // A dot in first place starts no extension, so such a name stays whole.
    const QString baseA = dotA > 0 ? a.first(dotA) : a, baseB = dotB > 0 ? b.first(dotB) : b;
    if (naturalTextLess(baseA, baseB))
        return true;
    // When neither base is less, the two are identical, and only then do the extensions decide.
    if (naturalTextLess(baseB, baseA))
        return false;
    return naturalTextLess(a, b);
}

QStringList folderPictures(const QString &folder)
{
    const QDir dir(folder);
    QStringList names;
    // QDir::System also lists broken links and, on Unix, devices and sockets; isFile() drops these
    // below.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Readable | QDir::System, QDir::NoSort)) {
        if (entry.fileName().startsWith(u'.') || !entry.isFile())
            continue;
        if (pictureFormatFor(entry.fileName()).kind != Picture::Kind::None)
            names << entry.fileName();
    }
    std::sort(names.begin(), names.end(), naturalLess);
    QStringList pictures;
    pictures.reserve(names.size());
    for (const QString &name : names)
        pictures << dir.absoluteFilePath(name);
    return pictures;
}

QString neighbourPicture(const QStringList &pictures, const QString &current, int step)
{
    const QString name = QFileInfo(current).fileName();
    const auto nameLess = [](const QString &path, const QString &key) {
        return naturalLess(QFileInfo(path).fileName(), key);
    };
    const auto at = std::lower_bound(pictures.begin(), pictures.end(), name, nameLess);
    const qsizetype index = at - pictures.begin();
    // Only names are compared, not folders. Among b and d, an absent c has index 1: step 1 gives d
    // at 1, step -1 gives b at 0.
    const bool present = at != pictures.end() && QFileInfo(*at).fileName() == name;
    // Absent, it sits between index - 1 and index.
    const qsizetype target = step > 0 ? index + (present ? step : step - 1) : index + step;
    return target >= 0 && target < pictures.size() ? pictures[target] : QString();
}

QString folderPosition(const QStringList &pictures, const QString &path)
{
    const qsizetype index = pictures.indexOf(QFileInfo(path).absoluteFilePath());
    return index < 0 ? QString() : QStringLiteral("%1 / %2").arg(index + 1).arg(pictures.size());
}
