#pragma once

// What the benchmarks share: nobody to answer questions, the ways of timing,
// the resident set, and a picture that compresses like a photograph.

#include "common/prompts.h"
#include "scripthost/cpython/versions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPair>

#include <algorithm>
#include <functional>
#include <vector>

#include <unistd.h>

// Nobody answers: the benchmarks' scripts never ask, and boxes are not shown.
class SilentPrompts : public Prompts
{
public:
    bool showBox(const Box &) override { return false; }
    bool askYesNo(const Box &) override { return false; }
    std::optional<int> chooseOption(const Box &, const QStringList &) override { return option; }
    std::optional<QString> openPython(const PictureDialog &) override { return {}; }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    std::optional<QString> openPicture(const PictureDialog &) override { return picture; }
    std::optional<QString> savePicture(const PictureDialog &) override { return {}; }
    std::optional<QString> openModel(const PictureDialog &) override
    {
        return model.isEmpty() ? std::nullopt : std::optional<QString>(model);
    }
    std::optional<QString> saveResults(const PictureDialog &) override { return {}; }
    std::optional<QString> chooseFolder(const FolderDialog &) override { return {}; }

    QString picture;           // the open-picture dialog's answer
    QString model;             // the open-model dialog's answer; empty cancels
    std::optional<int> option; // the option chosen in a box of options
};

// Without a platform chosen, windows are drawn off screen: the figures are
// the program's, not a display server's. The screen is a desktop's, 1920 x
// 1080, where the window opens at its design size (the off-screen
// platform's own is 800 x 600); processes started from here inherit it.
inline void offscreenUnlessChosen()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const QString screen = QDir::temp().filePath(QStringLiteral("orvisk-bench-screen-%1.json").arg(getuid()));
    QFile file(screen);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "desktop", "width": 1920, "height": 1080, "logicalDpi": 96}]})") < 0)
        qFatal("cannot write the screen's configuration %s", qPrintable(screen));
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen));
}

// Milliseconds a call, over `calls` calls after one untimed warm-up call
// (plug-in and font loading, first allocations).
inline double millisecondsPerCall(int calls, const std::function<void()> &call)
{
    call();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(timer.nsecsElapsed()) / 1e6 / calls;
}

// The milliseconds of each of `calls` calls, sorted; `prepare` runs before
// each and is not counted.
inline std::vector<double> timedCalls(int calls, const std::function<void()> &call,
                                      const std::function<void()> &prepare = {})
{
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        call();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

inline double bestMilliseconds(int calls, const std::function<void()> &call)
{
    return timedCalls(calls, call).front();
}

inline double medianMilliseconds(int calls, const std::function<void()> &call,
                                 const std::function<void()> &prepare = {})
{
    const std::vector<double> times = timedCalls(calls, call, prepare);
    return times[times.size() / 2];
}

inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The highest resident set during `call`, in MB: writing 5 to clear_refs
// restarts the kernel's high-water mark. -1 where the kernel offers neither.
inline double peakResidentMegabytes(const std::function<void()> &call)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    call();
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.sliced(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

inline QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255 / width) ^ (y & 31), (y * 255 / height) ^ (x & 15), (x + y) & 255);
    }
    return image;
}

// pyenv's builds of the versions the host runs and the system's python3, where present.
inline QList<QPair<QString, QString>> interpreters()
{
    QList<QPair<QString, QString>> found;
    QString root = qEnvironmentVariable("PYENV_ROOT");
    if (root.isEmpty())
        root = QDir::home().filePath(QStringLiteral(".pyenv"));
    const QDir versions(QDir(root).filePath(QStringLiteral("versions")));
    for (const int minor : cpython::supportedMinors) {
        const QString name = QStringLiteral("3.%1").arg(minor);
        QStringList dirs = versions.entryList({name + QStringLiteral(".*")}, QDir::Dirs, QDir::Name);
        for (const QString &dir : dirs) {
            const QString library = versions.filePath(QStringLiteral("%1/lib/libpython%2.so.1.0").arg(dir, name));
            if (QFile::exists(library)) {
                found.append({QStringLiteral("pyenv ") + dir, library});
                break;
            }
        }
    }
    for (const QString &library : QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu"))
                                      .entryList({QStringLiteral("libpython3.*.so.1.0")}, QDir::Files))
        found.append({QStringLiteral("system ") + library, QStringLiteral("/usr/lib/x86_64-linux-gnu/") + library});
    return found;
}
