/*
 * Works out which weights file applies by passing the stored settings and two base paths to helper
 * functions; no result is cached, so a change to `settings` counts from the next call.
 */
#include "app/modelchoice.h"

#include "settings/filelocations.h"

#include <QDir>

ModelChoice::ModelChoice(const QString &programFolder, const QString &userModel)
    : m_programFolder(programFolder), m_userModel(userModel)
{
}

QString ModelChoice::defaultPath() const
{
    return defaultModel(modelIn(m_programFolder), m_userModel);
}

QString ModelChoice::path() const
{
    return modelInUse(settings.path, m_programFolder, defaultPath());
}

QString ModelChoice::pathForRun() const
{
    // Only the default goes through the call that makes its folder.
    return chosen() ? path() : defaultModelMakingItsFolder(modelIn(m_programFolder), m_userModel);
}

QString ModelChoice::shown(const QString &stored) const
{
    return QDir::toNativeSeparators(modelInUse(stored, m_programFolder, QString()));
}

void ModelChoice::choose(const QString &path)
{
    settings = withModelChosen(settings, path);
}

void ModelChoice::forgetMissing()
{
    settings.recent = existingModels(settings.recent, m_programFolder);
}
