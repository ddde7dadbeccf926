#pragma once

// The stand-in detection package of tests/python: what its model sees in a
// picture is the fixture PICTURE.boxes.json the test writes beside it, and
// its weights file holds the names of the kinds.

#include "detection/drawdetections.h"
#include "fixturefolder.h"
#include "synchost.h"
#include "testpaths.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QStringList>

#include <array>
#include <cstdlib>

const QString standIn = testpaths::pythonFolder();
constexpr QRgb grey = 0xff808080;

// A box the model sees, in the picture's pixels.
struct Box
{
    double x1, y1, x2, y2, confidence;
    int classId;
};

// The default model beside the program, of four kinds.
inline QString writeStandInWeights(const FixtureFolder &programFolder)
{
    return programFolder.write(QStringLiteral("yolo11n.pt"), R"({"0": "person", "2": "car", "16": "dog", "17": "猫"})");
}

// What the stand-in package sees in `picture`.
inline void writeSeen(const QString &picture, const QJsonObject &fixture)
{
    FixtureFolder::writeFile(picture + QStringLiteral(".boxes.json"), QJsonDocument(fixture).toJson());
}

inline void see(const QString &picture, const QList<Box> &boxes, const QStringList &before = {})
{
    QJsonArray rows;
    for (const Box &box : boxes)
        rows.append(QJsonArray{box.x1, box.y1, box.x2, box.y2, box.confidence, box.classId});
    writeSeen(picture, QJsonObject{{"boxes", rows}, {"before", QJsonArray::fromStringList(before)}});
}

// A weights file of a model of `task` that knows `names` ({"0": "person"}).
inline QByteArray weightsOf(const QString &task, const QJsonObject &names)
{
    return QJsonDocument(QJsonObject{{"task", task}, {"names", names}}).toJson(QJsonDocument::Compact);
}

// What models of the other tasks see in a grey 200 x 150 picture.
//
// A segmentation: a person whose mask's outline is a triangle standing on
// its box's bottom edge, (20, 130), (70, 30), (120, 130).
inline QJsonObject seenOutline()
{
    return {{"boxes", QJsonArray{QJsonArray{20, 30, 120, 130, 0.9, 0}}},
            {"outlines", QJsonArray{QJsonArray{QJsonArray{20, 130}, QJsonArray{70, 30}, QJsonArray{120, 130}}}}};
}

// A pose: a person's 17 keypoints, the left wrist (9, at 65, 100) too
// unsure to be shown; the shoulders (5, 6) at (80, 60) and (120, 60), the
// right knee and ankle (14, 16) at (110, 120) and (110, 138).
inline QJsonObject seenPose()
{
    const QList<std::array<double, 3>> joints{
        {100, 40, 0.9},  {95, 35, 0.9},  {105, 35, 0.9},  {90, 38, 0.9},  {110, 38, 0.9},  {80, 60, 0.9},
        {120, 60, 0.9},  {70, 80, 0.9},  {130, 80, 0.9},  {65, 100, 0.2}, {135, 100, 0.9}, {90, 100, 0.9},
        {110, 100, 0.9}, {90, 120, 0.9}, {110, 120, 0.9}, {90, 138, 0.9}, {110, 138, 0.9},
    };
    QJsonArray keypoints;
    for (const auto &[x, y, confidence] : joints)
        keypoints.append(QJsonArray{x, y, confidence});
    return {{"boxes", QJsonArray{QJsonArray{40, 20, 160, 140, 0.9, 0}}}, {"keypoints", QJsonArray{keypoints}}};
}

// An oriented box: a ship turned by 45 degrees, a diamond with its corners
// at (100, 20), (150, 70), (100, 120) and (50, 70).
inline QJsonObject seenRotated()
{
    return {{"boxes", QJsonArray{QJsonArray{0, 0, 0, 0, 0.9, 0}}},
            {"corners", QJsonArray{QJsonArray{QJsonArray{100, 20}, QJsonArray{150, 70}, QJsonArray{100, 120},
                                              QJsonArray{50, 70}}}}};
}

// A classification: a cat, tabby (0) most likely, then tiger cat (1) and
// Egyptian cat (2).
inline QJsonObject seenClasses()
{
    return {{"classes", QJsonArray{QJsonArray{1, 0.15}, QJsonArray{0, 0.8}, QJsonArray{2, 0.05}}}};
}

// The outline's inside: the picture's grey with the outlines' colour over it
// at a third of its strength.
constexpr QRgb tintedGrey = 0xff55aa55;

// Within one step of each channel, as blending rounds.
inline bool nearColour(QRgb pixel, QRgb colour)
{
    return std::abs(qRed(pixel) - qRed(colour)) <= 1 && std::abs(qGreen(pixel) - qGreen(colour)) <= 1
           && std::abs(qBlue(pixel) - qBlue(colour)) <= 1;
}

inline QImage greyImage(QSize size = {200, 150})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(grey);
    return image;
}

// A grey PNG in `pictures` and what the model sees in it.
inline QString pictureWith(const FixtureFolder &pictures, const QString &name, const QList<Box> &boxes,
                           const QStringList &before = {}, QSize size = {200, 150})
{
    const QString path = pictures.save(name, greyImage(size), "PNG");
    see(path, boxes, before);
    return path;
}

// The pictures of a folder run, in the order a file manager shows them: two
// with boxes, one that does not decode, one the script fails on and a bitmap.
struct FolderOfFive
{
    QString first, second, unreadable, failing, last;
};

inline FolderOfFive writeFolderOfFive(const FixtureFolder &pictures)
{
    FolderOfFive folder;
    folder.first =
        pictureWith(pictures, QStringLiteral("IMG_2.png"), {{20, 40, 60, 80, 0.875, 16}, {100, 50, 150, 90, 0.5, 0}});
    folder.second = pictures.save(QStringLiteral("IMG_10.jpg"), greyImage(), "JPEG");
    see(folder.second, {{30, 30, 90, 100, 0.75, 2}});
    folder.unreadable = pictures.write(QStringLiteral("IMG_11.png"), "not a picture");
    folder.failing = pictureWith(pictures, QStringLiteral("IMG_12.png"), {});
    writeSeen(folder.failing, QJsonObject{{"error", "the model choked"}});
    folder.last = pictures.save(QStringLiteral("IMG_20.bmp"), greyImage(), "BMP");
    see(folder.last, {{10, 30, 50, 70, 0.625, 17}});
    return folder;
}

// Four pictures with a dog each, the third of which takes the model five
// seconds and sees nothing.
inline void writeFolderWithASlowThird(const FixtureFolder &pictures)
{
    for (const char *name : {"a1.png", "a2.png", "a4.png"})
        pictureWith(pictures, QString::fromLatin1(name), {{20, 40, 60, 80, 0.875, 16}});
    writeSeen(pictureWith(pictures, QStringLiteral("a3.png"), {}), QJsonObject{{"work", 5}});
}

// `text` as a Python string literal.
inline QString pythonText(const QString &text)
{
    return QStringLiteral("'")
           + QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"))
           + QStringLiteral("'");
}

// The interpreter forgets the stand-in package's modules and the model the
// script keeps, so that the next run imports it afresh, then runs `then`.
inline void forgetStandInModules(SyncHost &host, const QString &then)
{
    host.executeScript({QStringLiteral("import os, sys"),
                        QStringLiteral("for name in [m for m in sys.modules if m.split('.')[0] == 'ultralytics']:"),
                        QStringLiteral("    del sys.modules[name]"),
                        QStringLiteral("globals().pop('kept_model', None)"), then},
                       QStringLiteral("<test>"));
}

// As if the package were not installed.
inline void forgetStandIn(SyncHost &host)
{
    forgetStandInModules(
        host, QStringLiteral("sys.path[:] = [p for p in sys.path if os.path.realpath(p) != os.path.realpath(%1)]")
                  .arg(pythonText(standIn)));
}

// As at the first run of a session, for a user whose settings live in
// `configuration` (none: the variable is removed).
inline void reimportStandIn(SyncHost &host, const QString &configuration)
{
    forgetStandInModules(host,
                         configuration.isEmpty()
                             ? QStringLiteral("os.environ.pop('YOLO_CONFIG_DIR', None)")
                             : QStringLiteral("os.environ['YOLO_CONFIG_DIR'] = %1").arg(pythonText(configuration)));
}
