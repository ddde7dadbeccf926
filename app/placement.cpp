/*
 * Works out window and control rectangles by integer arithmetic alone, touching no widget:
 * firstWindowPlace centres through centredPosition, clientLayout stretches the picture through
 * anchoredToAllSides.
 */
#include "app/placement.h"

#include <algorithm>

QPoint centredPosition(const QRect &screen, const QSize &outerWindow)
{
    // Integer division truncates toward zero, so a negative difference needs its own branch to
    // round down: -3 gives -2, not -1.
    const auto halfDown = [](int free) { return free >= 0 ? free / 2 : -((1 - free) / 2); };
    return screen.topLeft()
           + QPoint(halfDown(screen.width() - outerWindow.width()), halfDown(screen.height() - outerWindow.height()));
}

QRect firstWindowPlace(const QSize &client, const QMargins &frame, const QRect &available)
{
    // A frame larger than the screen would otherwise leave a negative size.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(0, 0));
    const QSize fitted = client.boundedTo(room);
    const QPoint outer = centredPosition(available, fitted.grownBy(frame));
    return {outer + QPoint(frame.left(), frame.top()), fitted};
}

int panelGrowth(int panelHeight)
{
    return std::max(0, panelHeight - designClient.height());
}

QRect anchoredToAllSides(const QRect &design, const QSize &designParent, const QSize &parent)
{
    // QRect::right() is left + width - 1, hence the extra 1: imageDesign keeps 1025 - 968 - 1 =
    // 56.
    const int right = designParent.width() - design.right() - 1;
    const int bottom = designParent.height() - design.bottom() - 1;
    return {design.left(), design.top(), std::max(0, parent.width() - design.left() - right),
            std::max(0, parent.height() - design.top() - bottom)};
}

ClientLayout clientLayout(const QSize &client)
{
    return {QRect(0, 0, panelWidth, client.height()), anchoredToAllSides(imageDesign, designClient, client)};
}
