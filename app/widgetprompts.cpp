#include "app/widgetprompts.h"

#include "picture/picture.h"
#include "picture/picturepreview.h"

#include <QAbstractFileIconProvider>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Qt's file dialog has no preview of its own; its widget form keeps a grid
// layout in which one fits beside the file list.
void addPreview(QFileDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *pane = new QWidget(&dialog);
    pane->setObjectName(QStringLiteral("preview"));
    auto *image = new QLabel(pane);
    image->setFixedSize(200, 200);
    image->setAlignment(Qt::AlignCenter);
    image->setFrameShape(QFrame::StyledPanel);
    auto *text = new QLabel(pane);
    text->setFixedWidth(image->width());
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(image);
    column->addWidget(text);
    column->addStretch();
    grid->addWidget(pane, 1, grid->columnCount());

    const auto show = [image, text](const QString &path) {
        // Decoded at the screen's own pixels, so that a high-density screen shows it sharp.
        image->ensurePolished(); // the style sheet may change the frame
        const qreal ratio = image->devicePixelRatioF();
        PicturePreview preview = previewPicture(path, (QSizeF(image->contentsRect().size()) * ratio).toSize());
        preview.image.setDevicePixelRatio(ratio);
        image->setPixmap(QPixmap::fromImage(std::move(preview.image)));
        text->setText(preview.text);
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, image, show);
    if (!dialog.selectedFiles().isEmpty())
        show(dialog.selectedFiles().constFirst());
}

// The width a cell of `list` needs to show `text` whole, padding included.
int cellWidth(const QTreeView &list, const QString &text)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.widget = &list;
    return list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list).width();
}

// Qt sizes the detail list's columns by sample texts in the dialog's font
// ("128.88 GB"), narrower than what the list shows in the style sheet's
// padding, so that a size such as "134.18 KiB" was cut. Size, Type and Date
// Modified are widened to the widest text they can show for the files that
// `patterns` let through; a column the user made wider stays so.
void fitColumns(QFileDialog &dialog, const QStringList &patterns)
{
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list || list->header()->count() < 4)
        return;
    list->ensurePolished();
    // As the file system model writes them: the system locale's formats.
    const QLocale locale = QLocale::system();
    QStringList sizes{locale.formattedDataSize(1023)};
    for (const double unit : {1024.0, 1024.0 * 1024, 1024.0 * 1024 * 1024})
        sizes << locale.formattedDataSize(qint64(1023.99 * unit));
    QStringList types;
    if (const QAbstractFileIconProvider *icons = dialog.iconProvider())
        types << icons->type(QFileInfo(dialog.directory().absolutePath()));
    const QMimeDatabase mimeTypes;
    for (const QString &pattern : patterns) {
        if (pattern.startsWith(QStringLiteral("*.")))
            types << mimeTypes.mimeTypeForFile(u'x' + pattern.mid(1), QMimeDatabase::MatchExtension).comment();
    }
    const QStringList dates{locale.toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat)};

    QHeaderView *header = list->header();
    const QStringList *texts[] = {&sizes, &types, &dates};
    for (int column = 1; column <= 3; ++column) {
        int width = header->sectionSizeHint(column);
        for (const QString &text : *texts[column - 1])
            width = std::max(width, cellWidth(*list, text));
        if (header->sectionSize(column) < width)
            header->resizeSection(column, width);
    }
}

// The places beside the list keep Qt's last width (its own settings), which
// cut "コンピュータ" to "コンピ…": they are kept at least as wide as their names.
void fitPlaces(QFileDialog &dialog)
{
    auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
    if (!places)
        return;
    places->ensurePolished();
    places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth());
}

// Qt's dialog in folder mode accepts only a folder that exists; one for an
// output lets a typed new name through, in a folder that exists, to be
// created by the command that asked.
class NewFolderDialog : public QFileDialog
{
public:
    NewFolderDialog(const QString &caption, bool mayBeNew) : QFileDialog(nullptr, caption), m_mayBeNew(mayBeNew) {}

    // Qt's folder mode disables its button whenever the typed name names no
    // folder yet, on every keystroke and once the folder is listed: a new one
    // may be typed here, so each time the button is enabled again after it.
    void letNewNamesThrough()
    {
        auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        m_choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!m_mayBeNew || !m_choose)
            return;
        m_choose->installEventFilter(this);
        enableForNewFolderLater();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_choose && event->type() == QEvent::EnabledChange && !m_choose->isEnabled())
            enableForNewFolderLater();
        return QFileDialog::eventFilter(watched, event);
    }

    void enableForNewFolderLater()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_choose->isEnabled() && isNewFolder())
                    m_choose->setEnabled(true);
            },
            Qt::QueuedConnection);
    }

    // The one typed name names a folder that does not exist yet, in one that does.
    bool isNewFolder() const
    {
        const QStringList files = selectedFiles();
        if (files.size() != 1)
            return false;
        const QFileInfo chosen(files.constFirst());
        return !chosen.fileName().isEmpty() && !chosen.exists() && chosen.dir().exists();
    }

    void accept() override
    {
        if (m_mayBeNew && isNewFolder()) {
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

private:
    bool m_mayBeNew;
    QPushButton *m_choose = nullptr;
};

// Qt's dialog opens a folder that is chosen; the Python dialog takes one
// that holds an environment instead, as the environment chosen.
class PythonDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    static bool isEnvironment(const QString &folder)
    {
        const QDir dir(folder);
        return dir.exists(QStringLiteral("pyvenv.cfg"))
               || QFileInfo(dir.filePath(QStringLiteral("bin/python3"))).isFile();
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && QFileInfo(files.constFirst()).isDir() && isEnvironment(files.constFirst())) {
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

QStringList nameFilters(const QList<Prompts::NameFilter> &filters)
{
    QStringList texts;
    for (const Prompts::NameFilter &filter : filters) {
        QString description = filter.description;
        // Qt reads the patterns from the last parentheses, separated by spaces.
        const qsizetype open = description.lastIndexOf(u'(');
        if (open > 0 && description.endsWith(u')'))
            description = description.left(open).trimmed();
        texts << QStringLiteral("%1 (%2)").arg(description, filter.patterns.split(u';').join(u' '));
    }
    return texts;
}

bool WidgetPrompts::showBox(const Box &box)
{
    QMessageBox message(box.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption, box.text);
    QPushButton *button = message.addButton(box.button, QMessageBox::AcceptRole);
    QPushButton *action = box.action.isEmpty() ? nullptr : message.addButton(box.action, QMessageBox::ActionRole);
    message.setDefaultButton(button);
    message.setEscapeButton(button);
    message.exec();
    return action && message.clickedButton() == action;
}

bool WidgetPrompts::askYesNo(const Box &box)
{
    QMessageBox message(box.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Question, box.caption, box.text,
                        QMessageBox::Yes | QMessageBox::No);
    message.setDefaultButton(box.noByDefault ? QMessageBox::No : QMessageBox::Yes);
    message.setEscapeButton(QMessageBox::No);
    return message.exec() == QMessageBox::Yes;
}

std::optional<int> WidgetPrompts::chooseOption(const Box &box, const QStringList &options)
{
    QMessageBox message(box.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Question, box.caption, box.text);
    QList<QAbstractButton *> buttons;
    for (const QString &option : options)
        buttons << message.addButton(option, QMessageBox::AcceptRole);
    message.addButton(QMessageBox::Cancel);
    if (!buttons.isEmpty())
        message.setDefaultButton(qobject_cast<QPushButton *>(buttons.constFirst()));
    message.setEscapeButton(QMessageBox::Cancel);
    message.exec();
    const qsizetype chosen = buttons.indexOf(message.clickedButton());
    return chosen < 0 ? std::nullopt : std::optional<int>(int(chosen));
}

std::optional<QString> WidgetPrompts::askText(const QString &caption, const QString &prompt, const QString &initial)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, initial, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

std::unique_ptr<QFileDialog> WidgetPrompts::pictureDialog(const PictureDialog &request) const
{
    return fileDialog(request, Kind::OpenPicture);
}

std::unique_ptr<QFileDialog> WidgetPrompts::saveDialog(const PictureDialog &request) const
{
    return fileDialog(request, Kind::SavePicture);
}

std::unique_ptr<QFileDialog> WidgetPrompts::modelDialog(const PictureDialog &request) const
{
    return fileDialog(request, Kind::OpenModel);
}

std::unique_ptr<QFileDialog> WidgetPrompts::pythonDialog(const PictureDialog &request) const
{
    return fileDialog(request, Kind::OpenPython);
}

std::unique_ptr<QFileDialog> WidgetPrompts::fileDialog(const PictureDialog &request, Kind kind) const
{
    const bool saving = kind == Kind::SavePicture;
    std::unique_ptr<QFileDialog> dialog;
    if (kind == Kind::OpenPython)
        dialog = std::make_unique<PythonDialog>(nullptr, request.caption);
    else
        dialog = std::make_unique<QFileDialog>(nullptr, request.caption);
    // The preview needs Qt's own dialog; the other dialogs look the same.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed picture name need not exist: the Picture command says so. A
    // model is only ever a file that is there.
    dialog->setFileMode(kind == Kind::OpenModel || kind == Kind::OpenPython ? QFileDialog::ExistingFile
                                                                            : QFileDialog::AnyFile);
    const QStringList filters = nameFilters(request.filters);
    dialog->setNameFilters(filters);
    if (saving) {
        // The first pattern of the chosen entry: "*.jpg;*.jpeg" gives jpg.
        QFileDialog *shown = dialog.get();
        const auto suffixOf = [request, filters](const QString &filter) {
            const qsizetype entry = filters.indexOf(filter);
            return entry < 0 ? QString() : extensionOf(request.filters.at(entry).patterns.section(u';', 0, 0));
        };
        QObject::connect(dialog.get(), &QFileDialog::filterSelected, dialog.get(),
                         [shown, suffixOf](const QString &filter) { shown->setDefaultSuffix(suffixOf(filter)); });
        if (!filters.isEmpty())
            dialog->setDefaultSuffix(suffixOf(filters.value(std::max(request.filterIndex, 1) - 1)));
    }
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog->selectNameFilter(filters.at(request.filterIndex - 1));
    if (const QFileInfo last(request.initialFile); last.isDir()) {
        dialog->setDirectory(last.absoluteFilePath());
    } else if (!request.initialFile.isEmpty()) {
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    }
    if (kind == Kind::OpenPicture)
        addPreview(*dialog);
    QStringList patterns;
    for (const NameFilter &filter : request.filters)
        patterns << filter.patterns.split(u';');
    fitColumns(*dialog, patterns);
    fitPlaces(*dialog);

    dialog->resize(dialogSize());
    return dialog;
}

std::optional<QString> WidgetPrompts::openPicture(const PictureDialog &request)
{
    return run(*pictureDialog(request));
}

std::optional<QString> WidgetPrompts::savePicture(const PictureDialog &request)
{
    return run(*saveDialog(request));
}

std::optional<QString> WidgetPrompts::openModel(const PictureDialog &request)
{
    return run(*modelDialog(request));
}

std::optional<QString> WidgetPrompts::openPython(const PictureDialog &request)
{
    return run(*pythonDialog(request));
}

std::optional<QString> WidgetPrompts::saveResults(const PictureDialog &request)
{
    return run(*saveDialog(request));
}

std::unique_ptr<QFileDialog> WidgetPrompts::folderDialog(const FolderDialog &request) const
{
    auto dialog = std::make_unique<NewFolderDialog>(request.caption, request.mayBeNew);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!request.initialFolder.isEmpty()) {
        const QFileInfo initial(request.initialFolder);
        if (initial.isDir()) {
            dialog->setDirectory(initial.absoluteFilePath());
        } else {
            dialog->setDirectory(initial.absolutePath());
            dialog->selectFile(initial.fileName());
        }
    }
    dialog->letNewNamesThrough();
    fitPlaces(*dialog);
    dialog->resize(dialogSize());
    return dialog;
}

// The size the last file dialog was closed with; the first at
// pictureDialogSize, within the screen.
QSize WidgetPrompts::dialogSize() const
{
    if (m_pictureDialogSize.isValid())
        return m_pictureDialogSize;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? pictureDialogSize.boundedTo(screen->availableSize()) : pictureDialogSize;
}

std::optional<QString> WidgetPrompts::chooseFolder(const FolderDialog &request)
{
    return run(*folderDialog(request));
}

std::optional<QString> WidgetPrompts::run(QFileDialog &dialog)
{
    const int result = dialog.exec();
    m_pictureDialogSize = dialog.size();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
