#include "app/pythonbox.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

PythonBox::PythonBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    lineEdit()->setReadOnly(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(15);
    // The list is as wide as its entries, wider than the field where it must.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const std::optional<QString> setting = settingAt(index);
        restoreLine();
        if (setting) {
            m_taken = *setting;
            emit taken();
        }
    });
}

void PythonBox::showLine(const QString &text, const QString &hint, bool automatic)
{
    m_text = text;
    m_hint = hint;
    m_automatic = automatic;
    restoreLine();
}

// A choice from the list changes the line only through the row.
void PythonBox::restoreLine()
{
    const QSignalBlocker quiet(this);
    setCurrentIndex(-1);
    // The automatic order's environment shows as the placeholder, which the style greys.
    lineEdit()->setPlaceholderText(m_automatic ? m_text : QString());
    setEditText(m_automatic ? QString() : m_text);
    lineEdit()->setCursorPosition(0);
    setToolTip(m_hint);
}

void PythonBox::setEntries(const QList<Entry> &entries)
{
    const QSignalBlocker quiet(this);
    clear();
    auto *items = qobject_cast<QStandardItemModel *>(model());
    for (const Entry &entry : entries) {
        addItem(entry.text, entry.setting);
        const int row = count() - 1;
        setItemData(row, entry.hint, Qt::ToolTipRole);
        if (items && !entry.enabled)
            items->item(row)->setEnabled(false);
    }
    restoreLine();
}

std::optional<QString> PythonBox::settingAt(int index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    return itemData(index).toString();
}

void PythonBox::showPopup()
{
    if (listOpening)
        listOpening();
    QComboBox::showPopup();
}
