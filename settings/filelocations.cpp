/*
 * Candidate paths are worked out first and chosen between later, by what exists on disk.
 * ProgramPlace::of gathers the facts about the running process, and fileLocations turns them into
 * paths without asking the environment or the access rights itself, so a made-up ProgramPlace
 * gives the same answers. An empty second candidate means there is no alternative; settingsToRead
 * and defaultModel test for that before they look at the disk.
 */
#include "settings/filelocations.h"

#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

namespace {

QString baseFolder(const QString &variable, const QString &home, const QString &fallback)
{
    // An unset variable arrives as an empty text, which is not absolute, so it takes the fallback:
    // home /home/a with .config gives /home/a/.config. Cleaning drops a trailing slash, so callers
    // can append "/orvisk" directly.
    return QDir::isAbsolutePath(variable) ? QDir::cleanPath(variable) : QDir(home).filePath(fallback);
}

// Whether `folder` is where packages and installers put programs: under
// /usr (/usr/local included) or /opt.
bool isInstalledProgramFolder(const QString &folder)
{
    // The added slash lets /opt itself match while /optical does not.
    const QString clean = QDir::cleanPath(folder) + u'/';
    return clean.startsWith(QLatin1StringView("/usr/")) || clean.startsWith(QLatin1StringView("/opt/"));
}

} // namespace

QString modelIn(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("yolo11n.pt"));
}

ProgramPlace ProgramPlace::of(const QString &executable)
{
    const QString folder = QFileInfo(executable).absolutePath();
    // The folder is tested, not the executable, because new files are created beside it.
    return {executable, ::access(QFile::encodeName(folder).constData(), W_OK) == 0,
            qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()};
}

FileLocations fileLocations(const ProgramPlace &place)
{
    const QString folder = QFileInfo(place.executable).absolutePath();
    const QString besideSettings = settingsFilePath(place.executable);
    const QString programModel = modelIn(folder);
    const QString data = baseFolder(place.dataHome, place.home, QStringLiteral(".local/share"));
    // A venv holds its own path in its scripts: it cannot move with a
    // portable copy, so that every copy makes it in the user's folder.
    const QString userVenv = data + QStringLiteral("/orvisk/venv");
    // The two empty texts switch the alternatives off: the settings and the model then stay beside
    // the executable even while neither file exists.
    if (place.folderWritable && !isInstalledProgramFolder(folder))
        return {besideSettings, QString(), programModel, QString(), userVenv};

    const QString config = baseFolder(place.configHome, place.home, QStringLiteral(".config"));
    return {config + QStringLiteral("/orvisk/Orvisk.ini"), besideSettings, programModel,
            modelIn(data + QStringLiteral("/orvisk")), userVenv};
}

QString firstPictureFolder(const QString &picturesDir, const QString &home)
{
    return QDir::isAbsolutePath(picturesDir) && QFileInfo(picturesDir).isDir() ? QDir::cleanPath(picturesDir) : home;
}

QString userPicturesDir()
{
    const QString variable = qEnvironmentVariable("XDG_PICTURES_DIR");
    return variable.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : variable;
}

QString settingsToRead(const QString &settings, const QString &startingSettings)
{
    return startingSettings.isEmpty() || QFileInfo::exists(settings) ? settings : startingSettings;
}

QString defaultModel(const QString &programModel, const QString &userModel)
{
    return userModel.isEmpty() || QFileInfo::exists(programModel) ? programModel : userModel;
}

QString defaultModelMakingItsFolder(const QString &programModel, const QString &userModel)
{
    const QString model = defaultModel(programModel, userModel);
    // An existing model in the program folder leaves no empty user folder behind.
    if (model == userModel)
        createFolderOf(userModel);
    return model;
}

bool createFolderOf(const QString &file)
{
    QStringList missing;
    // Climbs until a folder exists or the root is reached. Prepending puts the outermost folder
    // first, as mkdir makes one level at a time: with only /home/a present, .local comes before
    // .local/share.
    for (QFileInfo folder(QFileInfo(file).absolutePath()); !folder.exists() && !folder.isRoot();
         folder.setFile(folder.absolutePath()))
        missing.prepend(folder.absoluteFilePath());
    // Folders made for a user's own files are the user's alone.
    for (const QString &folder : missing)
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This check alone decides the result, so a folder that something else made in the meantime
    // counts as success and a plain file of that name does not.
    return QFileInfo(QFileInfo(file).absolutePath()).isDir();
}
