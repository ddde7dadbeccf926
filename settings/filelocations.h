#pragma once

#include <QString>

// Where a copy of Orvisk keeps its settings file and finds its model. A copy
// in a folder of its own (a build, an unpacked folder) keeps both beside the
// executable. An installed copy keeps them in the user's own folders, whoever
// runs it: root can write the program folder, but a file left there would
// outlive the package. A copy whose folder the user cannot write does the
// same wherever it lies: otherwise every close would fail to store the
// module path, and the detection package could not download the weights.

// What the locations depend on.
struct ProgramPlace
{
    QString executable;         // the running executable, absolute
    bool folderWritable = true; // whether the user can write the executable's folder
    QString configHome;         // $XDG_CONFIG_HOME as set; empty when unset
    QString dataHome;           // $XDG_DATA_HOME as set; empty when unset
    QString home;               // the user's home folder

    // The running process's: its access to the folder, its environment.
    static ProgramPlace of(const QString &executable);
};

struct FileLocations
{
    QString settings;         // where the module path is written, and read from once it exists
    QString startingSettings; // read while `settings` does not exist yet; empty when there is none
    QString programModel;     // yolo11n.pt in the program folder
    QString userModel;        // used while programModel is absent; empty when programModel is always used
    QString userVenv;         // the detection environment Orvisk makes on request, in the user's data folder
};

// The weights file yolo11n.pt in `folder`.
QString modelIn(const QString &folder);

// The locations for a copy at `place`. An XDG variable that is not an
// absolute path counts as unset, as the XDG base directory rules say.
FileLocations fileLocations(const ProgramPlace &place);

// The folder the picture dialog opens in while no picture was chosen yet:
// the user's pictures folder `picturesDir` where it is an absolute path of
// a folder that exists, else `home`.
QString firstPictureFolder(const QString &picturesDir, const QString &home);

// The user's pictures folder, XDG_PICTURES_DIR: from the environment, else
// from the user's user-dirs.dirs as Qt reads it (with its default,
// ~/Pictures). It may not exist.
QString userPicturesDir();

// The settings file to read: `settings` once it exists, else
// `startingSettings` when there is one.
QString settingsToRead(const QString &settings, const QString &startingSettings);

// The weights file used while the user chose none: `programModel` when it
// exists or there is no `userModel`, else `userModel`. Touches nothing.
QString defaultModel(const QString &programModel, const QString &userModel);

// The weights file to hand to the detection package: `programModel` when it
// exists or there is no `userModel`; else `userModel`, its folder created so
// that the package can download the weights there.
QString defaultModelMakingItsFolder(const QString &programModel, const QString &userModel);

// Creates the folder that holds `file` and each missing one above it, for
// the user only; false when it still does not exist.
bool createFolderOf(const QString &file);
