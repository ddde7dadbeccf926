#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

struct TRect
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    friend bool operator==(const TRect &, const TRect &) = default;
};

// What the model was trained for, as the detection package names it.
enum class DetectionTask : std::uint8_t { Detect, Segment, Pose, Obb, Classify };

// One joint of a pose, in the picture's pixels. A model whose keypoints
// carry no confidence gives none.
struct Keypoint
{
    double X = 0;
    double Y = 0;
    std::optional<double> Confidence;

    friend bool operator==(const Keypoint &, const Keypoint &) = default;
};

// One detection, as the parser hands it to the log and the drawing.
struct TDetectionResult
{
    // The four fields of a detection model's record, in their order; what
    // other tasks add is set afterwards.
    TDetectionResult() = default;
    TDetectionResult(double confidence, std::int32_t classId, QString className, TRect rect)
        : Confidence(confidence), ClassID(classId), ClassName(std::move(className)), Rect(rect)
    {
    }

    double Confidence = 0.0;
    std::int32_t ClassID = 0;
    QString ClassName;
    TRect Rect;
    // What a model of another task finds beside the box, in the picture's
    // pixels: a segmentation's outline of the mask (empty when the mask has
    // none), a pose's keypoints, an oriented box's four corners (Rect is then
    // the upright box around them).
    QList<QPointF> Polygon;
    QList<Keypoint> Keypoints;
    QList<QPointF> Corners;

    // Rect from data[0..3] (x1, y1, x2, y2), each rounded half to even and
    // stored as given, whatever their order. Precondition: data.size() >= 4.
    static TDetectionResult Create(const QList<double> &data);

    friend bool operator==(const TDetectionResult &, const TDetectionResult &) = default;
};

// One of a classifier's most likely classes for the whole picture.
struct ClassResult
{
    double Confidence = 0.0;
    std::int32_t ClassID = 0;
    QString ClassName;

    friend bool operator==(const ClassResult &, const ClassResult &) = default;
};

// A coordinate rounded as Create rounds the box's: half to even, clamped to
// 32 bits, NaN as 0.
std::int32_t roundCoordinate(double value);
