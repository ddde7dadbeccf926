#pragma once

// What the benchmarks share: nobody to answer questions, the resident set,
// and a picture that compresses like a photograph.

#include "prompts.h"

#include <QFile>
#include <QImage>

#include <unistd.h>

// Nobody answers: the benchmarks' scripts never ask, and boxes are not shown.
class SilentPrompts : public Prompts
{
public:
    void showBox(const Box &) override {}
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    std::optional<QString> openPicture(const PictureDialog &) override { return picture; }

    QString picture; // the open-picture dialog's answer
};

inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

inline QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255 / width) ^ (y & 31), (y * 255 / height) ^ (x & 15), (x + y) & 255);
    }
    return image;
}
