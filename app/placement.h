#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The main window's client area at design size, and the two controls that
// follow its size: sizes and places at 96 dots per inch, which Qt scales for
// the monitor.
inline constexpr QSize designClient(1025, 786);
inline constexpr QRect imageDesign(375, 32, 594, 697);
inline constexpr int panelWidth = 361;

// The window's place on a screen: (screen size minus outer window size)
// halved and rounded down, on each axis.
QPoint centredPosition(const QRect &screen, const QSize &outerWindow);

// A control anchored to all four sides of its parent: it keeps its left and
// top edges and its distances from the parent's right and bottom edges as
// `design` has them in a parent of `designParent`, so that it alone grows and
// shrinks with `parent`; never narrower or lower than nothing.
QRect anchoredToAllSides(const QRect &design, const QSize &designParent, const QSize &parent);

// The client area's two moving parts at a client size of `client`: the panel
// docked to the left edge at full height, the picture area anchored to all
// four sides.
struct ClientLayout
{
    QRect panel;
    QRect picture;
};

ClientLayout clientLayout(const QSize &client);
