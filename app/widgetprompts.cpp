#include "widgetprompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr QSize previewSize(160, 160);

// Qt's file dialog has no preview of its own; its widget form keeps a grid
// layout to which one can be added beside the file list.
void addPreview(QFileDialog &dialog)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFixedSize(previewSize);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    const auto show = [preview](const QString &path) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.width() > previewSize.width() || size.height() > previewSize.height())
            reader.setScaledSize(size.scaled(previewSize, Qt::KeepAspectRatio));
        const QImage image = QFileInfo(path).isFile() ? reader.read() : QImage();
        preview->setPixmap(QPixmap::fromImage(image));
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, show);
    if (!dialog.selectedFiles().isEmpty())
        show(dialog.selectedFiles().constFirst());
}

} // namespace

QStringList nameFilters(const QString &filter)
{
    const QStringList texts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        QString description = texts.at(i);
        // Qt reads the patterns from the last parentheses, separated by spaces.
        const qsizetype open = description.lastIndexOf(u'(');
        if (open > 0 && description.endsWith(u')'))
            description = description.left(open).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(description, texts.at(i + 1).split(u';').join(u' '));
    }
    return filters;
}

void WidgetPrompts::showBox(const Box &box)
{
    QMessageBox message(box.icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, box.caption,
                        box.text);
    QPushButton *button = message.addButton(box.button, QMessageBox::AcceptRole);
    message.setDefaultButton(button);
    message.setEscapeButton(button);
    message.exec();
}

std::optional<QString> WidgetPrompts::askText(const QString &caption, const QString &prompt,
                                              const QString &initial)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, initial, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

std::optional<QString> WidgetPrompts::openPicture(const PictureDialog &request)
{
    QFileDialog dialog(nullptr, request.caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the preview needs Qt's own dialog
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist
    const QStringList filters = nameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    if (!request.initialFile.isEmpty()) {
        const QFileInfo last(request.initialFile);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    addPreview(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
