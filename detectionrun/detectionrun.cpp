/*
 * Supplies the stateless pieces around a detection run: reading the script, finding the JSON
 * document in its captured output, checking the picture and model paths, and wording hints, log
 * lines and the status line. Nothing is kept between calls, so each answer depends on the
 * arguments and on what the file system holds at that moment. The hint functions return nullopt
 * when their case does not apply. Logging has to come before the results are bundled, because
 * bundling moves the document's contents out.
 */
#include "detectionrun/detectionrun.h"

#include "common/oneline.h"
#include "detection/detectiontext.h"
#include "detection/numberformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QStringList detectionScript()
{
    QFile file(QStringLiteral(":/detectionrun/detect.py"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Text that ends in a line break splits into one extra empty string: "a\nb\n" gives "a", "b",
    // "". Only that one goes, so blank lines before it stay.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the line break that ends the file's last line
    return lines;
}

qsizetype detectionDocumentStart(QStringView text)
{
    // Backwards over the braces, which are few: nested objects and arrays are
    // indented, and numbers take the most lines.
    for (qsizetype at = text.lastIndexOf(u'{'); at >= 0; at = at == 0 ? -1 : text.lastIndexOf(u'{', at - 1)) {
        // For "a\r\nb\r\n{\r\n" the brace is at 6, after a line feed, and two line feeds precede
        // it, so the result is 2.
        if ((at == 0 || text[at - 1] == u'\n') && text.sliced(at).startsWith(u"{\r\n"))
            return text.first(at).count(u'\n');
    }
    return std::min<qsizetype>(3, text.count(u'\n'));
}

bool pictureMissing(const QString &picturePath)
{
    return !QFileInfo(picturePath).isFile();
}

std::optional<QString> missingPackage(const QString &failure)
{
    // Anchored at both ends, so a missing submodule such as 'numpy.core' does not match. Built
    // once, at the first call.
    static const QRegularExpression missing(
        QStringLiteral("^ModuleNotFoundError: No module named '(ultralytics|numpy)'$"));
    const QRegularExpressionMatch match = missing.match(failure);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> missingPackageHint(const QString &failure, const QString &pythonName,
                                          const std::optional<QString> &elsewhere)
{
    const std::optional<QString> package = missingPackage(failure);
    if (!package)
        return std::nullopt;
    // Only ultralytics is looked up elsewhere; a missing numpy gets the Module Path advice even
    // when `elsewhere` is set.
    if (elsewhere && *package == u"ultralytics")
        return QStringLiteral("ultralytics は %1 にあります。Python 欄で選んでください").arg(oneLine(*elsewhere));
    // Both values go in with one arg call, so a "%2" inside the Python name is not taken for a
    // placeholder.
    return QStringLiteral("%1 で %2 を探しましたが、見つかりませんでした。%2 の入った site-packages フォルダーを "
                          "Module Path に入力すると、そこから読み込みます")
        .arg(oneLine(pythonName), *package);
}

std::optional<QString> missingDefaultModelHint(const QString &modelPath, bool chosen)
{
    // Anything that exists at the path, even a folder, suppresses this hint, whereas missingModel
    // insists on a file.
    if (chosen || QFileInfo::exists(modelPath))
        return std::nullopt;
    return QStringLiteral("既定のモデル %1 がありません。Model 欄でモデルを選ぶか、%2 に置いてください")
        .arg(oneLine(QFileInfo(modelPath).fileName()), oneLine(QDir::toNativeSeparators(modelPath)));
}

std::optional<QString> missingModel(const QString &modelPath, bool chosen)
{
    if (!chosen || QFileInfo(modelPath).isFile())
        return std::nullopt;
    return QStringLiteral("モデルファイルが見つかりません: %1").arg(oneLine(QDir::toNativeSeparators(modelPath)));
}

void logDetections(const DetectionDocument &document, const DetectionProgress &progress, const QLocale &locale)
{
    progress.log(QStringLiteral("%1個のオブジェクトを検出しました").arg(document.records.size()));
    qsizetype index = 0;
    for (const ResultLogLine &line : resultLogLines(document.task, document.records, document.classes, locale)) {
        // The index advances only on lines handed to `record`, so it numbers those alone from 0.
        // Without `record` they go to `log` in the same order; `log` itself must be set.
        if (line.pointsAtMark && progress.record)
            progress.record(index++, line.text);
        else
            progress.log(line.text);
    }
}

DetectionResults detectionResults(const DetectionRequest &request, const QSize &size, const QDateTime &started,
                                  DetectionDocument &&document)
{
    // The values are matched to the fields by position, so their order must follow the declaration
    // of DetectionResults. Relative paths are resolved against the current directory now.
    return DetectionResults{QFileInfo(request.picturePath).absoluteFilePath(),
                            size,
                            QFileInfo(request.modelPath).absoluteFilePath(),
                            request.threshold,
                            started,
                            std::move(document.records),
                            std::move(document.printed),
                            document.task,
                            std::move(document.classes),
                            std::move(document.printedClasses),
                            std::move(document.classNames)};
}

QString folderPictureLine(const QString &name, const DetectionResults &results, const QLocale &locale)
{
    // The first class is taken as the best, so the list must arrive most likely first. A
    // classifier without classes falls through to the count line.
    if (results.task == DetectionTask::Classify && !results.classes.isEmpty()) {
        const ClassResult &best = results.classes.constFirst();
        return QStringLiteral("%1: 分類 %2 (信頼度: %3%)")
            .arg(oneLine(name), oneLine(best.ClassName), formatPercentage(best.Confidence, 2, locale));
    }
    return QStringLiteral("%1: %2個").arg(oneLine(name), QString::number(results.records.size()));
}

QString runStatus(std::chrono::milliseconds elapsed, const QString &lastLine, RunState state)
{
    // Whole seconds, rounded down: 1999 ms shows as 1.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    switch (state) {
    case RunState::Cancelling:
        return QStringLiteral("中止しています…");
    case RunState::Stuck:
        return QStringLiteral("検出中 %1 秒: 中止に応答がありません。もう一度閉じると設定を保存してすぐに終了します")
            .arg(seconds);
    case RunState::Working:
        break;
    }
    // The package's line is inserted after the number, so a percent sign in it cannot be mistaken
    // for a placeholder.
    const QString line = lastLine.trimmed();
    return line.isEmpty() ? QStringLiteral("検出中 %1 秒").arg(seconds)
                          : QStringLiteral("検出中 %1 秒: %2").arg(seconds).arg(line);
}
