// libFuzzer entry for the metafile decoder: any input must end in an image
// or a Failure, within the limits, without tripping a sanitizer.

#include "common/failure.h"
#include "picture/metafile/metafile_p.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Text needs fonts, and fonts need a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int argc = 1;
    static char name[] = "fuzz_metafile";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Smaller limits than the program's keep each run short; the code paths are the same.
    metafile::Limits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 1 << 20;
    limits.maxBitmapPixels = 1 << 20;
    limits.maxWork = 100'000'000;
    limits.maxWmfSide = 1024;
    try {
        metafile::render(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), limits);
    } catch (const Failure &) {
    }
    return 0;
}
