#include "detectionrun/folderrun.h"

#include "common/failure.h"
#include "common/oneline.h"
#include "common/prompts.h"
#include "detection/folderresults.h"
#include "detectionrun/scriptdetection.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <future>

#include <unistd.h>

namespace {

const QString resultsCsvName = QStringLiteral("results.csv");
const QString resultsJsonName = QStringLiteral("results.json");

// The name the annotated copy of `picture` gets in the output folder: a
// JPEG, PNG or WebP keeps its name (and kind); any other kind becomes a PNG
// named after the whole file name ("scan.tif.png"), so that "scan.tif" and
// "scan.png" never land on one file.
QString annotatedPictureName(const QString &picture)
{
    const QString name = QFileInfo(picture).fileName();
    const Picture::Kind kind = pictureFormatFor(name).kind;
    const bool kept = kind == Picture::Kind::Jpeg || kind == Picture::Kind::Png || kind == Picture::Kind::Webp;
    return kept ? name : name + QStringLiteral(".png");
}

// `name`, else "<base>_2.<ext>", "<base>_2_2.<ext>", …, the first whose name
// in small letters is not among `taken`: a file system that ignores case
// sees "IMG.png" and "img.png" as one file.
QString freeName(QString name, const QSet<QString> &taken)
{
    while (taken.contains(name.toLower()))
        name = QFileInfo(name).completeBaseName() + QStringLiteral("_2.") + QFileInfo(name).suffix();
    return name;
}

// The names the annotated copies of `pictures` get, in their order, when
// each of them is written: the names a run over them may write.
QStringList annotatedNames(const QStringList &pictures)
{
    QStringList names;
    QSet<QString> taken;
    for (const QString &picture : pictures) {
        names << freeName(annotatedPictureName(picture), taken);
        taken.insert(names.constLast().toLower());
    }
    return names;
}

// What an earlier run left in `output`, by name: the annotated pictures
// its results.json lists, then the two results files; nothing when there is
// no results.json of a run there.
QStringList earlierRunFiles(const QString &output)
{
    QFile file(QDir(output).filePath(resultsJsonName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    QStringList pictures;
    for (const QJsonValue entry : document.array()) {
        const QString picture = entry.toObject().value(QStringLiteral("picture")).toString();
        if (picture.isEmpty())
            return {};
        pictures << picture;
    }
    return annotatedNames(pictures) << resultsCsvName << resultsJsonName;
}

// A path as messages show it, on one line of the log.
QString shownPath(const QString &path)
{
    return oneLine(QDir::toNativeSeparators(path));
}

// The folder `path` names, or the nearest one above it that exists: where
// it would be made.
QFileInfo nearestExisting(const QString &path)
{
    QFileInfo folder(QDir::cleanPath(QDir(path).absolutePath()));
    while (!folder.exists() && !folder.isSymLink() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    return folder;
}

// Why a run over `pictures`, the pictures of `folder`, cannot write to
// `output`: no pictures, the output the folder itself (no source picture may
// be overwritten), or an output that cannot be made or written in. Found by
// looking, before anything is made: the permission as the kernel grants it,
// which counts root, ACLs and read-only mounts.
std::optional<QString> folderRunRefusal(const QString &folder, const QStringList &pictures, const QString &output)
{
    if (pictures.isEmpty())
        return QStringLiteral("フォルダー %1 に画像がありません").arg(shownPath(folder));
    // Compared as the file system resolves them: a link or "." is the same folder.
    const QString source = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(output).exists() ? QFileInfo(output).canonicalFilePath()
                                                      : QDir::cleanPath(QDir(output).absolutePath());
    if (target == source || target == QDir::cleanPath(QDir(folder).absolutePath()))
        return QStringLiteral("画像のフォルダー自身には書き出せません。別の出力先を選んでください: %1")
            .arg(shownPath(output));
    const QFileInfo existing = nearestExisting(output);
    const bool missing = existing.absoluteFilePath() != QDir::cleanPath(QDir(output).absolutePath());
    const QString cannotMake = QStringLiteral("出力先のフォルダー %1 を作成できません").arg(shownPath(output));
    if (!existing.isDir())
        return cannotMake;
    if (::access(QFile::encodeName(existing.absoluteFilePath()).constData(), W_OK | X_OK) != 0) {
        const QString reason = qt_error_string(errno);
        return missing ? cannotMake
                       : QStringLiteral("出力先のフォルダー %1 に書き込めません (%2)").arg(shownPath(output), reason);
    }
    return std::nullopt;
}

// A folder that a run may take as new: none there yet, or an empty folder.
bool freeFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (!folder.exists() && !folder.isSymLink())
        return true;
    return folder.isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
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
        : m_request(request), m_detection(detection), m_progress(progress)
    {
    }

    FolderOutcome run()
    {
        m_clock.start();
        m_progress.log(QStringLiteral("フォルダーの一括検出を開始: %1 (%2 枚) → %3")
                           .arg(shownPath(QFileInfo(m_request.pictures.value(0)).absolutePath()))
                           .arg(count())
                           .arg(shownPath(m_request.output)));
        try {
            m_files.emplace(m_request.output);
            for (const QString &path : m_request.pictures) {
                if (!step(path))
                    break;
            }
            settle();
        } catch (const std::exception &failure) {
            m_outcome.failure = messageOf(failure);
            // The picture being written when the run failed otherwise is written whole.
            try {
                settle();
            } catch (const std::exception &) {
                // The run's failure is the first one, which is still to be logged.
                m_failureLogged = false;
            }
        }
        if (m_files)
            m_outcome.index = m_files->takeIndex();
        finish();
        return std::move(m_outcome);
    }

private:
    qsizetype count() const { return m_request.pictures.size(); }

    // The picture at `path` detected, logged and written; false when the
    // run ends here. Throws Failure when the output cannot be written.
    bool step(const QString &path)
    {
        const QString name = oneLine(QFileInfo(path).fileName());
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
        // The picture before was written while this one was detected.
        settle();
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
            if (m_progress.pictureDone)
                m_progress.pictureDone(m_outcome.done);
            return true;
        }
        keep(path, std::move(one));
        return true;
    }

    // The annotated picture and its results written beside the next
    // picture's detection, on a thread of their own: encoding and writing
    // cost as much as decoding. Its log line comes once both are written, so
    // that what the log lists the files list. On a failure, neither is
    // written, and settle() counts the picture as failed and ends the run.
    void keep(const QString &path, DetectionOutcome &&one)
    {
        const QString outputName = freeName(annotatedPictureName(path), m_written);
        m_written.insert(outputName.toLower());
        Written written{path, std::move(*one.picture), std::move(*one.results), m_outcome.done};
        const QString outputPath = QDir(m_request.output).filePath(outputName);
        m_writing = std::async(std::launch::async, [this, outputPath, written = std::move(written)]() mutable {
            const QString name = QFileInfo(written.path).fileName();
            try {
                savePicture(written.picture.image, outputPath);
                try {
                    m_files->add(written.results);
                } catch (...) {
                    QFile::remove(outputPath); // listed nowhere
                    throw;
                }
            } catch (const std::exception &failure) {
                m_progress.log(QStringLiteral("%1: エラー: %2").arg(oneLine(name), messageOf(failure)));
                throw;
            }
            m_progress.log(folderPictureLine(name, written.results, m_request.detection.locale));
            if (m_progress.pictureDone)
                m_progress.pictureDone(written.done);
            return std::move(written);
        });
    }

    // The picture being written, once it is: kept as the run's last, or its
    // failure (logged by the writing) counted and thrown.
    void settle()
    {
        if (!m_writing.valid())
            return;
        try {
            Written written = m_writing.get();
            m_outcome.detections += written.results.records.size();
            m_outcome.lastPicture = std::move(written.picture);
            m_outcome.lastPath = std::move(written.path);
            m_outcome.lastResults = std::move(written.results);
        } catch (const std::exception &) {
            ++m_outcome.failed;
            m_failureLogged = true;
            throw;
        }
    }

    // The run's last lines.
    void finish()
    {
        if (m_outcome.cancelled)
            m_progress.log(QStringLiteral("検出を中止しました"));
        if (m_outcome.failure && !m_failureLogged)
            m_progress.log(QStringLiteral("エラー: ") + *m_outcome.failure);
        if (m_outcome.hint)
            m_progress.log(*m_outcome.hint);
        m_progress.log(
            summary(m_outcome, count(), std::chrono::milliseconds(m_clock.elapsed()), m_request.detection.locale));
        m_progress.status(QString());
    }

    // A picture done, drawn on, with its results: what its writing hands back.
    struct Written
    {
        QString path;
        Picture picture;
        DetectionResults results;
        qsizetype done = 0; // the pictures done with it
    };

    const FolderRequest &m_request;
    ScriptDetection &m_detection;
    const FolderProgress &m_progress;
    FolderOutcome m_outcome;
    std::optional<FolderResultsFiles> m_files;
    std::future<Written> m_writing; // the picture being written, if any
    bool m_failureLogged = false;   // on the line of the picture it ended
    QSet<QString> m_written;        // names in the output, as a file system that ignores case sees them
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

QString defaultOutputFolder(const QString &folder)
{
    const QFileInfo source(QDir::cleanPath(QDir(folder).absolutePath()));
    const QString first = QDir(source.path()).filePath(source.fileName() + QStringLiteral("_detected"));
    QString candidate = first;
    for (int n = 2; !freeFolder(candidate); ++n)
        candidate = first + QStringLiteral(" %1").arg(n);
    return candidate;
}

QStringList existingOutputFiles(const FolderChoice &choice)
{
    const QDir output(choice.output);
    const QStringList written = annotatedNames(choice.pictures) << resultsCsvName << resultsJsonName;
    QStringList existing;
    for (const QString &name : written) {
        const QFileInfo file(output.filePath(name));
        if (file.exists() || file.isSymLink())
            existing << name;
    }
    return existing;
}

bool mayReplaceOutputFiles(Prompts &prompts, const QString &caption, const FolderChoice &choice)
{
    const qsizetype replaced = existingOutputFiles(choice).size();
    if (replaced == 0)
        return true;
    Prompts::Box question{caption,
                          QStringLiteral("出力フォルダー %1 には同じ名前のファイルがあります (%2 個)。上書きしますか?")
                              .arg(shownPath(choice.output))
                              .arg(replaced)};
    question.noByDefault = true;
    return prompts.askYesNo(question);
}

std::optional<QString> prepareOutputFolder(const FolderChoice &choice)
{
    const QString output = QDir::cleanPath(choice.output);
    // The folders made here, the innermost first: removed again when the
    // output cannot be written in after all.
    QStringList made;
    for (QFileInfo folder(output); !folder.exists() && !folder.isSymLink() && !folder.isRoot();
         folder = QFileInfo(folder.absolutePath()))
        made << folder.absoluteFilePath();
    const auto refuse = [&made](const QString &message) {
        for (const QString &folder : std::as_const(made))
            QDir().rmdir(folder);
        return message;
    };
    if (!QFileInfo(output).isDir() && !QDir().mkpath(output))
        return refuse(QStringLiteral("出力先のフォルダー %1 を作成できません").arg(shownPath(output)));
    {
        // Tried as well: a network or FUSE file system may grant more than it takes.
        QTemporaryFile probe(QDir(output).filePath(QStringLiteral(".orvisk-XXXXXX")));
        if (!probe.open())
            return refuse(QStringLiteral("出力先のフォルダー %1 に書き込めません (%2)")
                              .arg(shownPath(output), probe.errorString()));
    }
    for (const QString &name : earlierRunFiles(output)) {
        QFile file(QDir(output).filePath(name));
        if ((file.exists() || QFileInfo(file).isSymLink()) && !file.remove())
            return QStringLiteral("出力先のフォルダー %1 の前回の結果 %2 を削除できません (%3)")
                .arg(shownPath(output), name, file.errorString());
    }
    return std::nullopt;
}

FolderOutcome runFolder(const FolderRequest &request, ScriptDetection &detection, const FolderProgress &progress)
{
    return FolderRun(request, detection, progress).run();
}
