#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// The main window's client area at design size, and the two controls that
// follow its size: sizes and places at 96 dots per inch, which Qt scales for
// the monitor.
inline constexpr QSize designClient(1025, 786);
inline constexpr QRect imageDesign(375, 32, 594, 697);
inline constexpr int panelWidth = 361;

// Every other control's place at design size, in its parent: the two hidden
// memos in the client area, the rest in the panel. A label's place is its
// top-left corner; it takes the size of its text.
namespace design {
inline constexpr QRect scriptMemo(400, 112, 529, 369); // Memo1
inline constexpr QRect outputMemo(400, 501, 267, 113); // Memo3
inline constexpr QRect log(31, 41, 314, 288);          // Memo2
inline constexpr QRect clear(270, 351, 60, 22);        // SpeedButton1
inline constexpr QRect slider(23, 396, 217, 45);       // TrackBar1
inline constexpr QPoint confidence(256, 400);          // lblConfidence
inline constexpr QRect picture(63, 456, 75, 25);       // Button1
inline constexpr QRect detect(158, 456, 75, 25);       // btnDetect
inline constexpr QRect end(270, 456, 75, 25);          // Button2
inline constexpr QPoint modulePathLabel(8, 504);       // Label1
inline constexpr QRect modulePath(8, 539, 328, 23);    // Edit1
// The model and the Python rows, each a label beside its field: two rows
// with labels above them would not fit above the acknowledgements.
inline constexpr QPoint modelLabel(8, 568);            // Label3
inline constexpr QRect model(60, 566, 240, 23);        // ComboBox1
inline constexpr QRect chooseModel(306, 566, 30, 23);  // Button3
inline constexpr QPoint pythonLabel(8, 595);           // Label4
inline constexpr QRect python(60, 593, 240, 23);       // ComboBox2
inline constexpr QRect choosePython(306, 593, 30, 23); // Button4
// Label2: at least this wide and high, wider where a line of the face at
// hand needs it.
inline constexpr QRect acknowledgements(23, 620, 95, 135);
// In the room between the log and Clear while a long run goes on; the
// position beside the log, left of where 「中止」 comes up.
inline constexpr QRect status(31, 331, 314, 18);   // lblStatus
inline constexpr QRect cancel(190, 350, 75, 24);   // btnCancel
inline constexpr QRect position(31, 353, 150, 18); // lblPosition
} // namespace design

// The window's place on a screen: (screen size minus outer window size)
// halved and rounded down, on each axis.
QPoint centredPosition(const QRect &screen, const QSize &outerWindow);

// The window's first place on a screen whose area free for windows is
// `available`: its client area `client` (the design size with the menu bar)
// where the frame around it, `frame`, fits; else as much of it as fits. The
// frame is centred in `available` as centredPosition() centres it. The
// client area's rectangle, in screen coordinates.
QRect firstWindowPlace(const QSize &client, const QMargins &frame, const QRect &available);

// The panel's rows at a panel height of `panelHeight`: what the panel has
// beyond its design height goes to the log, and every row below the log
// moves down by as much, keeping its distance from the panel's bottom. A
// panel no higher than its design keeps the design (it scrolls instead).
int panelGrowth(int panelHeight);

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
