#pragma once

#include <QString>
#include <QStringList>

// Whether the file name `a` comes before `b` in the order a file manager
// shows them in: the names without their extensions first, runs of digits
// compared as numbers ("IMG_2" before "IMG_10"), letters without regard to
// case; names that still tie are ordered by fewer leading zeros, then by
// their exact characters, so that the order is total.
bool naturalLess(const QString &a, const QString &b);

// The pictures of `folder` that Orvisk decodes (by extension, without regard
// to case), as absolute paths in natural order of their names. Folders and
// hidden files (a name that starts with '.') are left out, as a file manager
// leaves them out of its view; links to files count as files.
QStringList folderPictures(const QString &folder);

// The neighbour `step` places away (1 the next, -1 the previous) of `current`
// among `pictures` in natural order; empty at either end. A `current` that is
// not among them (gone, or of a kind Orvisk does not decode) is placed where
// its name would sort.
QString neighbourPicture(const QStringList &pictures, const QString &current, int step);

// 「k / n」: where `path` lies among `pictures`, a folder's pictures by their
// absolute paths; empty for a file they do not list.
QString folderPosition(const QStringList &pictures, const QString &path);
