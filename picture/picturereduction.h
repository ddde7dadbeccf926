#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QSize>

#include <memory>
#include <vector>

// One picture as the picture area reduces it: the picture and its copies,
// each half the size of the one before (each pixel the mean of a 2 by 2
// block, an odd size rounded up), made when first needed and kept.
//
// The lines a reduction keeps visible: those of exactly `colour` (its alpha
// left aside), `width` pixels wide. The caller names them: they are the
// outlines a detection run draws.
struct KeptLines
{
    QRgb colour = 0;
    int width = 1;
};

// Each screen pixel of a reduction is the mean of the picture's pixels under
// it, except for the kept lines (a run's outlines, lime and 3 pixels wide):
// averaged at 1/7 such a line covers under half of a screen pixel and barely
// tints a dark, green or light picture. So every copy keeps, beside each
// pixel's colour, the share of it that exactly the lines' colour covers, and
// a reduction shows such a line at least one screen pixel wide, its colour
// mixed with the rest of the pixel in linear light. A picture with
// transparency is only averaged.
class PictureLevels
{
public:
    PictureLevels() = default;
    PictureLevels(const QImage &picture, const KeptLines &lines);

    // The part `source` of the picture, in its own pixels, reduced to `target`
    // pixels from the copy halved `halvings` times, written into `out`, which
    // keeps its buffer when it has that size and a 32-bit format already.
    void reduce(const QRectF &source, int halvings, const QSize &target, QImage &out);

private:
    struct Level
    {
        std::unique_ptr<quint32[]> words; // a pixel's colour; in the top byte its alpha or its outline share
        int width = 0;
        int height = 0;
    };

    // Null when there is no memory for it.
    const Level *level(int halvings);

    QImage::Format m_format = QImage::Format_RGB32; // rasterFormat() of the picture
    QImage m_picture;                               // in m_format
    bool m_translucent = false;
    quint32 m_lineColour = 0; // without alpha
    double m_lineWidth = 1;
    std::vector<Level> m_levels; // m_levels[k - 1] is halved k times
};
