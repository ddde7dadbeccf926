#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The model the user chose and the models used most recently, kept in the
// settings file's section "model": key "path" (empty or missing for the
// default weights) and keys "recent1" to "recent10", newest first.

inline constexpr qsizetype recentModelCount = 10;

struct ModelSettings
{
    QString path;       // as stored: empty for the default; a relative path counts from the program's folder
    QStringList recent; // newest first, no path twice, at most recentModelCount

    friend bool operator==(const ModelSettings &, const ModelSettings &) = default;
};

// The stored settings; nothing chosen and no recent model where the file,
// the section or a key is missing or the file cannot be read. Keys beyond
// recent10, empty values and a path listed a second time are passed over.
ModelSettings readModelSettings(const QString &iniFile);

// `content`, a settings file's bytes, with `settings` stored and every other
// line as it was. A key the file does not have yet is added only for a
// value, so that a user who never chose a model finds no section of it; a
// recent key that a shorter list no longer fills is emptied.
QByteArray withModelSettings(const QByteArray &content, const ModelSettings &settings);

// `settings` once `model` was chosen: it is the model and heads the list.
ModelSettings withModelChosen(ModelSettings settings, const QString &model);

// The weights file a run hands to the detection script: `defaultModel` when
// nothing is chosen, else the chosen file, a relative path taken from
// `programFolder`.
QString modelInUse(const QString &chosen, const QString &programFolder, const QString &defaultModel);

// The models of `recent` whose files exist, in their order; a relative path
// counts from `programFolder`.
QStringList existingModels(const QStringList &recent, const QString &programFolder);

// A file the detection package loads as a model: .pt, .onnx or .torchscript,
// in any case.
bool isModelFile(const QString &path);
