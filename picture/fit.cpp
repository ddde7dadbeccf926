#include "picture/fit.h"

QSize fittedSize(const QSize &size, const QSize &box)
{
    if (size.isEmpty() || box.isEmpty())
        return {};
    const qint64 sw = size.width(), sh = size.height();
    qint64 w = box.width(), h = box.height();
    // Integer arithmetic, so that an exact fit is never lost to rounding.
    if (w * sh <= h * sw)
        h = w * sh / sw;
    else
        w = h * sw / sh;
    return QSize(int(w), int(h));
}
