#pragma once

#include <QList>
#include <QString>

#include <cstdint>

struct TRect
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    friend bool operator==(const TRect &, const TRect &) = default;
};

// One detection, as the parser hands it to the log and the drawing.
struct TDetectionResult
{
    double Confidence = 0.0;
    std::int32_t ClassID = 0;
    QString ClassName;
    TRect Rect;

    // Rect from data[0..3] (x1, y1, x2, y2), each rounded half to even and
    // stored as given, whatever their order. Precondition: data.size() >= 4.
    static TDetectionResult Create(const QList<double> &data);

    friend bool operator==(const TDetectionResult &, const TDetectionResult &) = default;
};
