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

void ModelBox::showModel(const QString &inUse, bool chosen, const QStringList &recent,
                         const std::function<QString(const QString &)> &shown)
{
    const QSignalBlocker quiet(this);
    clear();
    for (const QString &model : recent)
        addItem(shown(model), model);
    setCurrentIndex(-1);
    const QString path = QDir::toNativeSeparators(inUse);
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
