#include "detectionrun/folderrun.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "detectionrun/scriptdetection.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

namespace {

// "<folder>_detected" beside `folder`: where a folder's results go unless
// the user chooses another place.
QString defaultOutputFolder(const QString &folder)
{
    const QFileInfo source(QDir::cleanPath(QDir(folder).absolutePath()));
    return QDir(source.path()).filePath(source.fileName() + QStringLiteral("_detected"));
}

// The name the annotated copy of `picture` gets in the output folder: a JPEG
// or PNG keeps its name (and kind); any other kind becomes a PNG named after
// the whole file name ("scan.tif.png"), so that "scan.tif" and "scan.png"
// never land on one file.
QString annotatedPictureName(const QString &picture)
{
    const QString name = QFileInfo(picture).fileName();
    const Picture::Kind kind = pictureFormatFor(name).kind;
    return kind == Picture::Kind::Jpeg || kind == Picture::Kind::Png ? name : name + QStringLiteral(".png");
}

// Why a run over `pictures`, the pictures of `folder`, cannot write to
// `output`: no pictures, or the output the folder itself (no source picture
// may be overwritten). Nothing when it may; nothing is made either way.
std::optional<QString> folderRunRefusal(const QString &folder, const QStringList &pictures, const QString &output)
{
    if (pictures.isEmpty())
        return QStringLiteral("フォルダー %1 に画像がありません").arg(QDir::toNativeSeparators(folder));
    // Compared as the file system resolves them: a link or "." is the same folder.
    const QString source = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(output).exists() ? QFileInfo(output).canonicalFilePath()
                                                      : QDir::cleanPath(QDir(output).absolutePath());
    if (target == source || target == QDir::cleanPath(QDir(folder).absolutePath()))
        return QStringLiteral("画像のフォルダー自身には書き出せません。別の出力先を選んでください: %1")
            .arg(QDir::toNativeSeparators(output));
    return std::nullopt;
}

// The status line of a folder run at picture `position` (1-based) of
// `count`: "3 / 200: IMG_0003.jpg (残り約 2 分)", the time left once a
// picture has been done.
QString folderStatus(qsizetype position, qsizetype count, const QString &name,
                     std::optional<std::chrono::milliseconds> left)
{
    QString status = QStringLiteral("%1 / %2: %3").arg(position).arg(count).arg(name);
    if (left) {
        const qint64 seconds = (left->count() + 999) / 1000;
        status += seconds < 60 ? QStringLiteral(" (残り約 %1 秒)").arg(seconds)
                               : QStringLiteral(" (残り約 %1 分)").arg((seconds + 59) / 60);
    }
    return status;
}

// The results files of the pictures done, kept as text a picture at a time
// so that rewriting them whole after each picture formats only the newest.
class FolderResultsFiles
{
public:
    explicit FolderResultsFiles(const QString &output)
        : m_csvPath(QDir(output).filePath(QStringLiteral("results.csv"))),
          m_jsonPath(QDir(output).filePath(QStringLiteral("results.json"))), m_csv(folderCsvHeader().toUtf8())
    {
    }

    // Both files rewritten with `results` added; on a failure both keep
    // what they held, and so does this.
    void add(const DetectionResults &results)
    {
        const qsizetype csvSize = m_csv.size(), jsonSize = m_jsonEntries.size();
        m_csv += folderCsvRows(results).toUtf8();
        if (!m_jsonEntries.isEmpty())
            m_jsonEntries += ",\n";
        m_jsonEntries += folderJsonEntry(results).toUtf8();
        try {
            write();
        } catch (...) {
            m_csv.truncate(csvSize);
            m_jsonEntries.truncate(jsonSize);
            try {
                write(); // one of the two may have been replaced already
            } catch (...) {
                // The first failure says why; each file is whole either way.
            }
            throw;
        }
    }

    void write() const
    {
        saveResultsText(m_csv, m_csvPath);
        saveResultsText(m_jsonEntries.isEmpty() ? QByteArray("[]\n") : "[\n" + m_jsonEntries + "\n]\n", m_jsonPath);
    }

private:
    QString m_csvPath;
    QString m_jsonPath;
    QByteArray m_csv;
    QByteArray m_jsonEntries;
};

QString summary(const FolderOutcome &outcome, qsizetype count, std::chrono::milliseconds taken, const QLocale &locale)
{
    const QString seconds = locale.toString(double(taken.count()) / 1000.0, 'f', 1);
    const QString done =
        outcome.done == count ? QString::number(count) : QStringLiteral("%1 / %2").arg(outcome.done).arg(count);
    return QStringLiteral("%1: 画像 %2 枚、検出 %3 個、失敗 %4 枚、%5 秒")
        .arg(outcome.done == count && !outcome.failure ? QStringLiteral("一括検出が終わりました")
                                                       : QStringLiteral("一括検出を中止しました"),
             done)
        .arg(outcome.detections)
        .arg(outcome.failed)
        .arg(seconds);
}

// One run over a folder's pictures, a step a picture.
class FolderRun
{
public:
    FolderRun(const FolderRequest &request, ScriptDetection &detection, const FolderProgress &progress)
        : m_request(request), m_detection(detection), m_progress(progress), m_files(request.output)
    {
    }

    FolderOutcome run()
    {
        m_clock.start();
        m_progress.log(QStringLiteral("フォルダーの一括検出を開始: %1 (%2 枚) → %3")
                           .arg(QDir::toNativeSeparators(QFileInfo(m_request.pictures.value(0)).absolutePath()))
                           .arg(count())
                           .arg(QDir::toNativeSeparators(m_request.output)));
        try {
            m_files.write();
            for (const QString &path : m_request.pictures) {
                if (!step(path))
                    break;
                if (m_progress.pictureDone)
                    m_progress.pictureDone(m_outcome.done);
            }
        } catch (const std::exception &failure) {
            m_outcome.failure = messageOf(failure);
        }
        finish();
        return std::move(m_outcome);
    }

private:
    qsizetype count() const { return m_request.pictures.size(); }

    // The picture at `path` detected, logged and written; false when the
    // run ends here. Throws Failure when the output cannot be written.
    bool step(const QString &path)
    {
        const QString name = QFileInfo(path).fileName();
        std::optional<std::chrono::milliseconds> left;
        if (m_outcome.done > 0)
            left = std::chrono::milliseconds(m_clock.elapsed() * (count() - m_outcome.done) / m_outcome.done);
        m_progress.status(folderStatus(m_outcome.done + 1, count(), name, left));
        // A cancel that came while no script ran.
        if (m_progress.cancelled && m_progress.cancelled()) {
            m_outcome.cancelled = true;
            return false;
        }

        DetectionRequest single = m_request.detection;
        single.picturePath = path;
        DetectionOutcome one =
            m_detection.detect(single, {[](const QString &) {}, {}, [](qsizetype, const QString &) {}});
        if (one.cancelled) {
            m_outcome.cancelled = true;
            return false;
        }
        if (one.failure && one.hint) { // the package is missing: every picture would fail alike
            m_outcome.failure = one.failure;
            m_outcome.hint = one.hint;
            return false;
        }
        ++m_outcome.done;
        if (one.failure) {
            ++m_outcome.failed;
            m_progress.log(QStringLiteral("%1: エラー: %2").arg(name, *one.failure));
            return true;
        }
        keep(path, one);
        return true;
    }

    // The annotated picture and its results written; on a failure, neither.
    void keep(const QString &path, DetectionOutcome &one)
    {
        QString outputName = annotatedPictureName(path);
        while (m_written.contains(outputName.toLower()))
            outputName =
                QFileInfo(outputName).completeBaseName() + QStringLiteral("_2.") + QFileInfo(outputName).suffix();
        const QString outputPath = QDir(m_request.output).filePath(outputName);
        savePicture(one.picture->image, outputPath);
        try {
            m_files.add(*one.results);
        } catch (...) {
            QFile::remove(outputPath); // listed nowhere
            throw;
        }
        m_written.insert(outputName.toLower());
        const qsizetype found = one.results->records.size();
        m_outcome.detections += found;
        m_progress.log(folderPictureLine(QFileInfo(path).fileName(), *one.results, m_request.detection.locale));
        m_outcome.lastPicture = std::move(one.picture);
        m_outcome.lastPath = path;
        m_outcome.results.append(std::move(*one.results));
    }

    // The run's last lines.
    void finish()
    {
        if (m_outcome.cancelled)
            m_progress.log(QStringLiteral("検出を中止しました"));
        if (m_outcome.failure)
            m_progress.log(QStringLiteral("エラー: ") + *m_outcome.failure);
        if (m_outcome.hint)
            m_progress.log(*m_outcome.hint);
        m_progress.log(
            summary(m_outcome, count(), std::chrono::milliseconds(m_clock.elapsed()), m_request.detection.locale));
        m_progress.status(QString());
    }

    const FolderRequest &m_request;
    ScriptDetection &m_detection;
    const FolderProgress &m_progress;
    FolderOutcome m_outcome;
    FolderResultsFiles m_files;
    QSet<QString> m_written; // names in the output, as a file system that ignores case sees them
    QElapsedTimer m_clock;
};

} // namespace

std::optional<FolderChoice> chooseFolderRun(Prompts &prompts, const QString &lastFolder)
{
    const std::optional<QString> folder = prompts.chooseFolder({QStringLiteral("画像のフォルダーを選択"), lastFolder});
    if (!folder)
        return std::nullopt;
    const std::optional<QString> output =
        prompts.chooseFolder({QStringLiteral("出力先のフォルダーを選択"), defaultOutputFolder(*folder), true});
    if (!output)
        return std::nullopt;
    FolderChoice choice{folderPictures(*folder), QDir(*output).absolutePath(), std::nullopt};
    choice.refusal = folderRunRefusal(*folder, choice.pictures, *output);
    return choice;
}

std::optional<QString> makeOutputFolder(const QString &output)
{
    const QString shown = QDir::toNativeSeparators(output);
    if (!QFileInfo(output).isDir() && !QDir().mkpath(output))
        return QStringLiteral("出力先のフォルダー %1 を作成できません").arg(shown);
    // Tried, not inferred from permissions: root, ACLs and read-only mounts.
    QTemporaryFile probe(QDir(output).filePath(QStringLiteral(".orvisk-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("出力先のフォルダー %1 に書き込めません (%2)").arg(shown, probe.errorString());
    return std::nullopt;
}

FolderOutcome runFolder(const FolderRequest &request, ScriptDetection &detection, const FolderProgress &progress)
{
    return FolderRun(request, detection, progress).run();
}
