#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every modal question the program asks goes through this interface, so that
// tests can answer with scripted replies and never wait on a window.
class Prompts
{
public:
    enum class Icon { None, Error };

    struct Box
    {
        QString caption;
        QString text;
        Icon icon = Icon::None;
        QString button = QStringLiteral("OK");
        // A second button that offers what the user can do about it; none where empty.
        QString action = {};
        // For a question whose Yes loses the user's files: Enter answers No.
        bool noByDefault = false;
    };

    // One entry of a file dialog's filter.
    struct NameFilter
    {
        QString description; // "JPEG イメージファイル (*.jpg)"
        QString patterns;    // "*.jpg", or several joined by ";"
        friend bool operator==(const NameFilter &, const NameFilter &) = default;
    };

    // The open-picture, the save-picture and the open-model dialog.
    struct PictureDialog
    {
        QString caption;
        QList<NameFilter> filters;
        int filterIndex = 1; // 1-based
        // The full path of the last accepted file (the name offered, when
        // saving), or a folder to open in, or empty.
        QString initialFile;
    };

    // The dialog that chooses a folder.
    struct FolderDialog
    {
        QString caption;
        QString initialFolder; // opened there, or beside it with its name typed when it does not exist; or empty
        bool mayBeNew = false; // a folder that does not exist yet may be chosen, to be created
    };

    virtual ~Prompts() = default;

    // A modal box with one button, or two with an action; returns when it is
    // closed: true where the action's button closed it.
    virtual bool showBox(const Box &box) = 0;
    // A modal question with the buttons Yes and No (`box.button` unused):
    // true for Yes; closed otherwise, it is No. Enter answers Yes, or No where
    // `box.noByDefault`.
    virtual bool askYesNo(const Box &box) = 0;
    // A modal box with a button for each of `options` and a Cancel button:
    // the index of the option chosen; empty optional when cancelled.
    virtual std::optional<int> chooseOption(const Box &box, const QStringList &options) = 0;
    // The dialog that chooses a Python: a python3 executable or an
    // environment's folder; empty optional when cancelled.
    virtual std::optional<QString> openPython(const PictureDialog &dialog) = 0;
    // A modal text-entry box; empty optional when cancelled.
    virtual std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) = 0;
    // The open-picture dialog; empty optional when cancelled.
    virtual std::optional<QString> openPicture(const PictureDialog &dialog) = 0;
    // The save-picture dialog; empty optional when cancelled. Replacing a
    // file that exists has been agreed to.
    virtual std::optional<QString> savePicture(const PictureDialog &dialog) = 0;
    // The dialog that chooses a model file; empty optional when cancelled.
    virtual std::optional<QString> openModel(const PictureDialog &dialog) = 0;
    // The save dialog of a run's results, alike but for its entries; empty
    // optional when cancelled.
    virtual std::optional<QString> saveResults(const PictureDialog &dialog) = 0;
    // The dialog that chooses a folder; empty optional when cancelled.
    virtual std::optional<QString> chooseFolder(const FolderDialog &dialog) = 0;
};
