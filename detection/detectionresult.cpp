#include "detectionresult.h"

#include <cmath>
#include <limits>

namespace {

// Half to even is the default rounding mode; values outside the 32-bit range
// (which the detection script never produces) are clamped, NaN becomes 0.
std::int32_t roundCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value);
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(rounded);
}

} // namespace

TDetectionResult TDetectionResult::Create(const QList<double> &data)
{
    TDetectionResult result;
    result.Rect = {roundCoordinate(data[0]), roundCoordinate(data[1]), roundCoordinate(data[2]),
                   roundCoordinate(data[3])};
    return result;
}
