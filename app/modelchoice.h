#pragma once

#include "settings/modelsettings.h"

#include <QString>

// The model the next run uses, the one the user chose or else the default
// weights, and the models used recently, as the settings file keeps them.
class ModelChoice
{
public:
    // `userModel`: the default weights while the program folder has none;
    // empty for none.
    ModelChoice(const QString &programFolder = {}, const QString &userModel = {});

    ModelSettings settings;

    bool chosen() const { return !settings.path.isEmpty(); }
    // The weights file a run hands to the script: the model chosen, else the
    // default one.
    QString path() const;
    // path(), for a run about to start: the default may be missing, and the
    // detection package downloads it, so its folder is made.
    QString pathForRun() const;
    // The model's path as the row shows it: a stored relative one from the
    // program's folder.
    QString shown(const QString &stored) const;

    // `path` is the model and heads the list.
    void choose(const QString &path);
    // The list keeps only the files that are still there.
    void forgetMissing();

private:
    QString defaultPath() const;

    QString m_programFolder;
    QString m_userModel;
};
