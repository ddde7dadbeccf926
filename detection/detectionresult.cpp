#include "detection/detectionresult.h"

#include <cmath>
#include <limits>

namespace {

// Half to even, written out rather than taken from the floating-point
// environment, which any extension module in the embedded interpreter may
// change. value - floor is exact for every double.
double roundHalfToEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction != 0.5)
        return fraction < 0.5 ? below : below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

} // namespace

// Values outside the 32-bit range (which the detection script never
// produces) are clamped, NaN becomes 0.
std::int32_t roundCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = roundHalfToEven(value);
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(rounded);
}

TDetectionResult TDetectionResult::Create(const QList<double> &data)
{
    TDetectionResult result;
    result.Rect = {roundCoordinate(data[0]), roundCoordinate(data[1]), roundCoordinate(data[2]),
                   roundCoordinate(data[3])};
    return result;
}
