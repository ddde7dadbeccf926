#include "widgetprompts.h"

#include "picturepreview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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
