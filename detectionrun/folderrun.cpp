#include "detectionrun/folderrun.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "detectionrun/detector.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"

#include <QCoreApplication>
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
// `output`: no pictures, the output the folder itself (no source picture may
// be overwritten), or an output that cannot be made or written in. Nothing
// when it can; the output then exists, made when it was missing.
std::optional<QString> folderRunRefusal(const QString &folder, const QStringList &pictures, const QString &output)
{
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString shownOutput = QDir::toNativeSeparators(output);
    if (pictures.isEmpty())
        return QStringLiteral("フォルダー %1 に画像がありません").arg(shownFolder);
    // Compared as the file system resolves them: a link or "." is the same folder.
    const QString source = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(output).exists() ? QFileInfo(output).canonicalFilePath()
                                                      : QDir::cleanPath(QDir(output).absolutePath());
    if (target == source || target == QDir::cleanPath(QDir(folder).absolutePath()))
        return QStringLiteral("画像のフォルダー自身には書き出せません。別の出力先を選んでください: %1")
            .arg(shownOutput);
    if (!QFileInfo(output).isDir() && !QDir().mkpath(output))
        return QStringLiteral("出力先のフォルダー %1 を作成できません").arg(shownOutput);
    // Tried, not inferred from permissions: root, ACLs and read-only mounts.
    QTemporaryFile probe(QDir(output).filePath(QStringLiteral(".orvisk-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("出力先のフォルダー %1 に書き込めません (%2)").arg(shownOutput, probe.errorString());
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

FolderOutcome runFolder(const FolderRequest &request, Detector &detector, const FolderProgress &progress)
{
    FolderOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    const qsizetype count = request.pictures.size();
    progress.log(QStringLiteral("フォルダーの一括検出を開始: %1 (%2 枚) → %3")
                     .arg(QDir::toNativeSeparators(QFileInfo(request.pictures.value(0)).absolutePath()))
                     .arg(count)
                     .arg(QDir::toNativeSeparators(request.output)));
    FolderResultsFiles files(request.output);
    QSet<QString> written; // names in the output, as a file system that ignores case sees them
    try {
        files.write();
        for (const QString &path : request.pictures) {
            const QString name = QFileInfo(path).fileName();
            std::optional<std::chrono::milliseconds> left;
            if (outcome.done > 0)
                left = std::chrono::milliseconds(clock.elapsed() * (count - outcome.done) / outcome.done);
            const QString status = folderStatus(outcome.done + 1, count, name, left);
            progress.status(status);
            // Between two scripts the window is answered too: a cancel now
            // finds no script to interrupt and is asked for here.
            QCoreApplication::processEvents();
            if (progress.cancelled && progress.cancelled()) {
                outcome.cancelled = true;
                break;
            }

            DetectionRequest single = request.detection;
            single.picturePath = path;
            DetectionProgress quiet{[](const QString &) {},
                                    {},
                                    [](qsizetype, const QString &) {},
                                    [&](const QString &line) {
                                        if (detector.cancelOverdue())
                                            progress.status(line);
                                    }};
            DetectionOutcome one = detector.detect(single, quiet);
            if (one.cancelled) {
                outcome.cancelled = true;
                break;
            }
            ++outcome.done;
            if (one.failure) {
                if (one.hint) { // the package is missing: every picture would fail alike
                    outcome.failure = one.failure;
                    outcome.hint = one.hint;
                    --outcome.done;
                    break;
                }
                ++outcome.failed;
                progress.log(QStringLiteral("%1: エラー: %2").arg(name, *one.failure));
            } else {
                QString outputName = annotatedPictureName(path);
                while (written.contains(outputName.toLower()))
                    outputName = QFileInfo(outputName).completeBaseName() + QStringLiteral("_2.")
                                 + QFileInfo(outputName).suffix();
                const QString outputPath = QDir(request.output).filePath(outputName);
                savePicture(one.picture->image, outputPath);
                try {
                    files.add(*one.results);
                } catch (...) {
                    QFile::remove(outputPath); // listed nowhere
                    throw;
                }
                written.insert(outputName.toLower());
                outcome.detections += one.results->records.size();
                progress.log(folderPictureLine(name, *one.results, request.detection.locale));
                outcome.lastPicture = std::move(one.picture);
                outcome.lastPath = path;
                outcome.results.append(std::move(*one.results));
            }
            if (progress.pictureDone)
                progress.pictureDone(outcome.done);
        }
    } catch (const std::exception &failure) {
        outcome.failure = messageOf(failure);
    }
    if (outcome.cancelled)
        progress.log(QStringLiteral("検出を中止しました"));
    if (outcome.failure)
        progress.log(QStringLiteral("エラー: ") + *outcome.failure);
    if (outcome.hint)
        progress.log(*outcome.hint);
    progress.log(summary(outcome, count, std::chrono::milliseconds(clock.elapsed()), request.detection.locale));
    progress.status(QString());
    return outcome;
}
