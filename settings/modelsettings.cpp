/*
 * Translates between a settings file's bytes and ModelSettings, and turns stored paths into usable
 * ones. A choice passes through withModelChosen and then withModelSettings, which returns new
 * bytes and leaves writing them to the caller. Paths are stored as given; modelInUse and
 * existingModels resolve relative ones only when they are needed.
 */
#include "settings/modelsettings.h"

#include "settings/iniformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QStringView section = u"model";
constexpr QStringView pathKey = u"path";

QString recentKey(qsizetype number)
{
    return QStringLiteral("recent%1").arg(number);
}

// Sets key to value; a key that is absent is left so while value is empty.
QByteArray withEntry(const QByteArray &content, QStringView key, const QString &value)
{
    // A key that is present is still overwritten with the empty value, or its old path would
    // return at the next read.
    if (value.isEmpty() && !IniFormat::value(content, section, key))
        return content;
    return IniFormat::withValue(content, section, key, value);
}

} // namespace

ModelSettings readModelSettings(const QString &iniFile)
{
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    file.close();

    ModelSettings settings;
    settings.path = IniFormat::value(content, section, pathKey).value_or(QString());
    // Gaps do not end the loop: with recent1 empty and recent2 filled, the latter becomes the
    // first entry.
    for (qsizetype number = 1; number <= recentModelCount; ++number) {
        const QString model = IniFormat::value(content, section, recentKey(number)).value_or(QString());
        if (!model.isEmpty() && !settings.recent.contains(model))
            settings.recent.append(model);
    }
    return settings;
}

QByteArray withModelSettings(const QByteArray &content, const ModelSettings &settings)
{
    QByteArray result = withEntry(content, pathKey, settings.path);
    // Each round edits the previous round's bytes. value() gives an empty text past the list's
    // end, so two models leave recent3 onwards empty.
    for (qsizetype number = 1; number <= recentModelCount; ++number)
        result = withEntry(result, recentKey(number), settings.recent.value(number - 1));
    return result;
}

ModelSettings withModelChosen(ModelSettings settings, const QString &model)
{
    settings.path = model;
    // Removing before prepending keeps paths unique: choosing c from a, b, c gives c, a, b. Paths
    // are compared as text, so two spellings of one file remain two entries.
    settings.recent.removeAll(model);
    settings.recent.prepend(model);
    if (settings.recent.size() > recentModelCount)
        settings.recent.resize(recentModelCount);
    return settings;
}

QString modelInUse(const QString &chosen, const QString &programFolder, const QString &defaultModel)
{
    if (chosen.isEmpty())
        return defaultModel;
    // An absolute choice ignores the program folder; "../w/a.pt" from /opt/o becomes /opt/w/a.pt.
    return QDir::cleanPath(QDir(programFolder).absoluteFilePath(chosen));
}

QStringList existingModels(const QStringList &recent, const QString &programFolder)
{
    QStringList existing;
    for (const QString &model : recent) {
        // The stored spelling is returned, not the resolved path.
        if (QFileInfo(modelInUse(model, programFolder, QString())).isFile())
            existing.append(model);
    }
    return existing;
}

bool isModelFile(const QString &path)
{
    // Only the text after the last dot counts, so "best.v2.PT" passes; the file need not exist.
    static const QStringList suffixes{QStringLiteral("pt"), QStringLiteral("onnx"), QStringLiteral("torchscript")};
    return suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}
