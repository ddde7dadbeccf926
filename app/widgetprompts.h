#pragma once

#include "common/prompts.h"

#include <QSize>

#include <memory>

class QFileDialog;

// The prompts as the user sees them: modal boxes and dialogs of Qt. One object
// serves the whole session and keeps what the user made of its dialogs.
class WidgetPrompts : public Prompts
{
public:
    // The open-picture dialog's first size, in device-independent pixels:
    // the file names, their sizes, types and dates and the folder's path
    // readable beside the preview.
    static constexpr QSize pictureDialogSize{960, 560};

    bool showBox(const Box &box) override;
    bool askYesNo(const Box &box) override;
    std::optional<int> chooseOption(const Box &box, const QStringList &options) override;
    std::optional<QString> openPython(const PictureDialog &dialog) override;
    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &initial) override;
    std::optional<QString> openPicture(const PictureDialog &dialog) override;
    std::optional<QString> savePicture(const PictureDialog &dialog) override;
    std::optional<QString> openModel(const PictureDialog &dialog) override;
    std::optional<QString> saveResults(const PictureDialog &dialog) override;
    std::optional<QString> chooseFolder(const FolderDialog &dialog) override;

    // The open-picture dialog as openPicture shows it, not yet shown: at the
    // size the last one was closed with, the first at pictureDialogSize
    // (within the screen).
    std::unique_ptr<QFileDialog> pictureDialog(const PictureDialog &request) const;
    // The save-picture dialog as savePicture shows it, not yet shown: the
    // open-picture dialog's look and size, without the preview. A name typed
    // without an extension gets the one of the chosen entry.
    std::unique_ptr<QFileDialog> saveDialog(const PictureDialog &request) const;
    // The open-model dialog as openModel shows it, not yet shown: the
    // open-picture dialog's look and size, without the preview; only an
    // existing file is accepted.
    std::unique_ptr<QFileDialog> modelDialog(const PictureDialog &request) const;
    // The folder dialog as chooseFolder shows it, not yet shown: folders
    // only, at the open-picture dialog's size; a typed name of a folder that
    // does not exist is accepted where the request allows a new one.
    std::unique_ptr<QFileDialog> folderDialog(const FolderDialog &request) const;
    // The dialog that chooses a Python as openPython shows it, not yet shown:
    // the open-model dialog's look; a file that is there, or a folder that
    // holds a Python environment (its pyvenv.cfg, or a python3 in its bin
    // folder), where any other folder is opened.
    std::unique_ptr<QFileDialog> pythonDialog(const PictureDialog &request) const;

private:
    QSize dialogSize() const;
    enum class Kind { OpenPicture, SavePicture, OpenModel, OpenPython };
    std::unique_ptr<QFileDialog> fileDialog(const PictureDialog &request, Kind kind) const;
    std::optional<QString> run(QFileDialog &dialog);

    QSize m_pictureDialogSize; // none until a dialog of either kind has been closed
};

// The entries as Qt's name filters: "description (pattern pattern)", the
// patterns those of the entry, whatever its description says.
QStringList nameFilters(const QList<Prompts::NameFilter> &filters);
