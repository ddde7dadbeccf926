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

void ModelBox::setChoice(const ModelChoice &choice)
{
    m_choice = choice;
    showChoice();
}

void ModelBox::choose(const QString &path)
{
    m_choice.choose(path);
    showChoice();
}

void ModelBox::chooseListed(int index)
{
    if (index >= 0)
        choose(itemData(index).toString());
}

void ModelBox::showChoice()
{
    const QSignalBlocker quiet(this);
    clear();
    for (const QString &recent : m_choice.settings.recent)
        addItem(m_choice.shown(recent), recent);
    setCurrentIndex(-1);
    const QString path = QDir::toNativeSeparators(m_choice.path());
    // The default shows as the line's placeholder, which the style greys.
    lineEdit()->setPlaceholderText(m_choice.chosen() ? QString() : path);
    setEditText(m_choice.chosen() ? path : QString());
    setToolTip(path);
}

// Asked for the list each time it opens, so that it shows only files that
// are still there.
void ModelBox::showPopup()
{
    m_choice.forgetMissing();
    showChoice();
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
