#include "detectionrun/detectionrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

QStringList detectionScript()
{
    QFile file(QStringLiteral(":/detectionrun/detect.py"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the line break that ends the file's last line
    return lines;
}

qsizetype detectionDocumentStart(const QStringList &lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i) == u"{")
            return i;
    }
    return std::min<qsizetype>(3, lines.size());
}

bool pictureMissing(const QString &picturePath)
{
    return !QFileInfo(picturePath).isFile();
}

std::optional<QString> missingPackageHint(const QString &failure, const QString &pythonName)
{
    static const QRegularExpression missing(
        QStringLiteral("^ModuleNotFoundError: No module named '(ultralytics|numpy)'$"));
    const QRegularExpressionMatch match = missing.match(failure);
    if (!match.hasMatch())
        return std::nullopt;
    return QStringLiteral("%1 で %2 を探しましたが、見つかりませんでした。%2 の入った site-packages フォルダーを "
                          "Module Path に入力すると、そこから読み込みます")
        .arg(pythonName, match.captured(1));
}

std::optional<QString> missingModel(const QString &modelPath, bool chosen)
{
    if (!chosen || QFileInfo(modelPath).isFile())
        return std::nullopt;
    return QStringLiteral("モデルファイルが見つかりません: %1").arg(QDir::toNativeSeparators(modelPath));
}

std::optional<QString> boxlessModelHint(const QString &modelPath, const QString &task)
{
    static const QHash<QString, QString> boxless{
        {QStringLiteral("classify"), QStringLiteral("分類 (classify)")},
        {QStringLiteral("obb"), QStringLiteral("回転枠の物体検出 (obb)")},
    };
    const auto found = boxless.constFind(task);
    if (found == boxless.constEnd())
        return std::nullopt;
    return QStringLiteral("モデル %1 は%2 のモデルで、枠を出力しません。物体検出 (detect)、セグメンテーション "
                          "(segment)、姿勢推定 (pose) のモデルを選んでください")
        .arg(QFileInfo(modelPath).fileName(), *found);
}

QString runStatus(std::chrono::milliseconds elapsed, const QString &lastLine, RunState state)
{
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
    const QString line = lastLine.trimmed();
    return line.isEmpty() ? QStringLiteral("検出中 %1 秒").arg(seconds)
                          : QStringLiteral("検出中 %1 秒: %2").arg(seconds).arg(line);
}
