#include "app/modelbox.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalBlocker>

ModelBox::ModelBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    lineEdit()->setReadOnly(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(10);
}

void ModelBox::showModel(const ModelChoice &model)
{
    const QSignalBlocker quiet(this);
    clear();
    for (const QString &recent : model.settings.recent)
        addItem(model.shown(recent), recent);
    setCurrentIndex(-1);
    const bool chosen = model.chosen();
    const QString path = QDir::toNativeSeparators(model.path());
    // The default shows as the line's placeholder, which the style greys.
    lineEdit()->setPlaceholderText(chosen ? QString() : path);
    setEditText(chosen ? path : QString());
    setToolTip(path);
}

QString ModelBox::modelAt(int index) const
{
    return itemData(index).toString();
}

void ModelBox::showPopup()
{
    if (beforeList)
        beforeList();
    QComboBox::showPopup();
}

const QList<Prompts::NameFilter> &modelFilters()
{
    static const QList<Prompts::NameFilter> filters{
        {QStringLiteral("YOLO モデル (*.pt *.onnx *.torchscript)"), QStringLiteral("*.pt;*.onnx;*.torchscript")},
        {QStringLiteral("すべてのファイル (*)"), QStringLiteral("*")},
    };
    return filters;
}
