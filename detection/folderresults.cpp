/*
 * Records a folder run in a CSV and a JSON list that grow by one picture at a time, and reads
 * single pictures back out of the list. add() writes the CSV rows first, then puts the JSON entry
 * over the list's closing bytes, and only when both are written moves the sizes on and notes the
 * entry's byte span in the index. FolderResultsIndex::read later seeks to that span and hands its
 * bytes to readFolderJsonEntry, so the list is never parsed as a whole.
 */
#include "detection/folderresults.h"

#include "common/atomicfile.h"
#include "detection/jsonreader.h"
#include "detection/parsedetectionresults.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Its last two bytes are listEnd(true), so the first entry is written at offset 1, straight after
// the opening bracket.
const QByteArray emptyList = "[]\n";

// The list's end: after its first entry, the entries' last line break too.
QByteArray listEnd(bool empty)
{
    return empty ? QByteArray("]\n") : QByteArray("\n]\n");
}

} // namespace

std::optional<DetectionResults> readFolderJsonEntry(const QString &entry)
{
    using Kind = JsonValue::Kind;
    const JsonDocument document(entry);
    if (!document.isValid() || document.root().kind() != Kind::Object)
        return std::nullopt;
    const JsonValue root = document.root();
    // For required fields: one that is missing or of another kind throws instead of passing as a
    // default value.
    const auto text = [&root](QStringView name, Kind kind) {
        const JsonValue value = root.member(name);
        if (!value.isValid() || value.kind() != kind)
            throw Failure(name.toString());
        return value.text();
    };
    try {
        DetectionResults results;
        results.picture = text(u"picture", Kind::String).toString();
        results.size = QSize(text(u"width", Kind::Number).toInt(), text(u"height", Kind::Number).toInt());
        results.model = text(u"model", Kind::String).toString();
        results.threshold = text(u"threshold", Kind::Number).toDouble();
        // Optional, unlike the fields above: without a time string the rest of the entry still
        // counts.
        if (const JsonValue time = root.member(u"time"); time.isValid() && time.kind() == Kind::String)
            results.time = QDateTime::fromString(time.text().toString(), Qt::ISODate);
        results.task = readDetectionTask(root);
        const JsonValue detections = root.member(u"detections");
        if (!detections.isValid() || detections.kind() != Kind::Array)
            return std::nullopt;
        for (const JsonValue element : detections.elements()) {
            PrintedNumbers printed;
            results.records.append(readDetection(element, u"box", results.task, &printed));
            // Appended in step with records, so that the same index in both lists means the same
            // detection.
            results.printed.append(std::move(printed));
        }
        if (results.task == DetectionTask::Classify)
            readClassResults(root, results.classes, &results.printedClasses);
        return results;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<DetectionResults> FolderResultsIndex::read(const QString &picture) const
{
    const auto found = m_entries.constFind(picture);
    if (found == m_entries.constEnd())
        return std::nullopt;
    QFile file(m_jsonPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(found->offset))
        return std::nullopt;
    // Seeking past the end of a shortened file can succeed; the byte count then reveals it.
    const QByteArray bytes = file.read(found->length);
    if (bytes.size() != found->length)
        return std::nullopt;
    std::optional<DetectionResults> results = readFolderJsonEntry(QString::fromUtf8(bytes));
    if (!results || results->picture != picture)
        return std::nullopt;
    results->classNames = m_classNames;
    return results;
}

FolderResultsFiles::FolderResultsFiles(const QString &folder)
    : m_csv(open(QDir(folder).filePath(QStringLiteral("results.csv")), folderCsvHeader().toUtf8())),
      m_json(open(QDir(folder).filePath(QStringLiteral("results.json")), emptyList)), m_index(m_json.path)
{
}

FolderResultsFiles::~FolderResultsFiles()
{
    for (const File *file : {&m_csv, &m_json}) {
        if (file->descriptor >= 0)
            ::close(file->descriptor);
    }
}

FolderResultsFiles::File FolderResultsFiles::open(const QString &path, const QByteArray &content)
{
    // Made whole first, replacing what an earlier run left there.
    saveResultsText(content, path);
    // Without O_CREAT or O_TRUNC this opens the file just saved and keeps its content, whose byte
    // count is where the tracked size starts.
    File file{path, ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC), content.size()};
    if (file.descriptor < 0)
        fail(file, errno);
    return file;
}

bool FolderResultsFiles::writeAt(const File &file, const QByteArray &bytes, qint64 offset)
{
    // pwrite may take only part of the bytes, so the rest is offered again from where it stopped.
    for (qint64 written = 0; written < bytes.size();) {
        const ssize_t step =
            ::pwrite(file.descriptor, bytes.constData() + written, size_t(bytes.size() - written), offset + written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // A write of nothing sets no errno, yet callers report errno.
            if (step == 0)
                errno = ENOSPC;
            return false;
        }
        written += step;
    }
    return true;
}

void FolderResultsFiles::fail(const File &file, int error)
{
    throw FileWriteFailure(QStringLiteral("結果"), file.path, qt_error_string(error));
}

void FolderResultsFiles::add(const DetectionResults &results)
{
    const QByteArray rows = folderCsvRows(results).toUtf8();
    if (!writeAt(m_csv, rows, m_csv.size)) {
        // Kept before cutBack, whose ftruncate may overwrite errno.
        const int error = errno;
        cutBack(m_csv);
        fail(m_csv, error);
    }

    // Over the list's end: the separator, the entry, the list's end again.
    const bool first = m_added == 0;
    const QByteArray end = listEnd(first);
    const QByteArray lead = first ? QByteArray("\n") : QByteArray(",\n");
    const QByteArray entry = folderJsonEntry(results).toUtf8();
    // With a first entry of 100 bytes, this is 3 - 2 = 1, the entry starts at 2 and the file ends
    // at 105; the second then starts writing at 105 - 3 = 102, its entry at 104.
    const qint64 at = m_json.size - end.size();
    if (!writeAt(m_json, lead + entry + listEnd(false), at)) {
        const int error = errno;
        // Within what the file held: this needs no room.
        [[maybe_unused]] const bool restored = writeAt(m_json, end, at);
        // Cutting alone would not do: the old list end was overwritten, so it is put back first.
        cutBack(m_json);
        cutBack(m_csv);
        fail(m_json, error);
    }
    // Sizes move only now, since cutBack relies on the old ones; they count UTF-8 bytes, not
    // characters.
    m_csv.size += rows.size();
    m_json.size = at + lead.size() + entry.size() + listEnd(false).size();
    // The span leaves out the separator; a picture added twice is found at its later entry.
    m_index.add(results.picture, at + lead.size(), entry.size());
    if (!results.classNames.isEmpty())
        m_index.setClassNames(results.classNames);
    ++m_added;
}

void FolderResultsFiles::cutBack(const File &file)
{
    // Where even this fails, the failure reported already says why.
    [[maybe_unused]] const int cut = ::ftruncate(file.descriptor, file.size);
}
