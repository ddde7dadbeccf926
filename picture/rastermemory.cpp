#include "picture/rastermemory.h"

#include <QColorSpace>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A run draws on a copy of the picture: 183 MB at 48 megapixels. Fresh
// memory of that size costs 700 ms of page faults on a virtual machine where a
// fault costs 16 us, and a block freed to the heap is split by the small
// allocations made before the next run, so the heap grew by a raster each run
// (measured). A canvas's memory is therefore mapped on its own, in huge pages
// where the system allows, and kept when its picture goes, for the next
// canvas of that size: one is enough, since the area releases the last
// run's canvas as the next run's result replaces it.
struct CanvasMemory
{
    void *data;
    size_t size;

    static std::mutex mutex;
    static CanvasMemory *spare;

    static CanvasMemory *take(size_t size)
    {
        {
            const std::lock_guard lock(mutex);
            if (spare && spare->size == size)
                return std::exchange(spare, nullptr);
        }
        void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            return nullptr;
        madvise(data, size, MADV_HUGEPAGE);
        return new CanvasMemory{data, size};
    }

    static void give(void *memory)
    {
        CanvasMemory *given = static_cast<CanvasMemory *>(memory);
        {
            const std::lock_guard lock(mutex);
            std::swap(given, spare);
        }
        if (given) {
            munmap(given->data, given->size);
            delete given;
        }
    }
};
std::mutex CanvasMemory::mutex;
CanvasMemory *CanvasMemory::spare = nullptr;

} // namespace

qint64 largestPictureBytes()
{
    constexpr qint64 gibibyte = qint64(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return gibibyte;
    return std::min(gibibyte, qint64(pages) * pageSize / 4);
}

void liftReaderAllocationLimit()
{
    constexpr qint64 megabyte = qint64(1) << 20;
    // Qt's readers refuse rasters above 128 MB by default, which turned away
    // photos of 34 megapixels and more as unreadable data. Ours is checked
    // before decoding, with a message that says why.
    QImageReader::setAllocationLimit(int((largestPictureBytes() + megabyte - 1) / megabyte));
}

QImage drawingCanvas(QImage &&source, QImage::Format format)
{
    if (source.format() != format || source.isDetached())
        return std::move(source).convertToFormat(format);
    const size_t size = size_t(source.sizeInBytes());
    CanvasMemory *memory = CanvasMemory::take(size);
    if (!memory)
        return QImage();
    QImage canvas(static_cast<uchar *>(memory->data), source.width(), source.height(), source.bytesPerLine(), format,
                  &CanvasMemory::give, memory);
    std::memcpy(memory->data, source.constBits(), size);
    canvas.setColorSpace(source.colorSpace());
    canvas.setDotsPerMeterX(source.dotsPerMeterX());
    canvas.setDotsPerMeterY(source.dotsPerMeterY());
    canvas.setOffset(source.offset());
    for (const QString &key : source.textKeys())
        canvas.setText(key, source.text(key));
    return canvas;
}

// A phone photo is 48 MB of pixels, and every run and every new picture
// allocates rasters of that size: the decode, the copy drawn on, the reduced
// copy shown. glibc maps each block above 32 MB afresh and returns it at
// once, so every one is paid again in page faults: 200 ms for 48 MB on a
// virtual machine where a fault costs 16 us (measured), against 4 ms for the
// copy itself.
void keepPictureSizedBlocks()
{
    constexpr int largest = 256 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largest);
    mallopt(M_TRIM_THRESHOLD, largest);
}
