#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The Python row's field: on its line the environment in use, greyed while
// the automatic order chose it, with its whole path as the hint on hover;
// in its list the entries the row gives it, those that cannot be used
// greyed. Nothing can be typed on the line.
class PythonBox : public QComboBox
{
    Q_OBJECT

public:
    struct Entry
    {
        QString text;
        QString setting; // what the settings keep for it; empty for the automatic order
        QString hint;    // shown on hover: the whole path, and why it cannot be used
        bool enabled = true;
    };

    explicit PythonBox(QWidget *parent = nullptr);

    // The line: `text`, greyed where `automatic`, and its hint.
    void showLine(const QString &text, const QString &hint, bool automatic);
    void setEntries(const QList<Entry> &entries);
    // The setting of the list's entry at `index`; nothing for no entry.
    std::optional<QString> settingAt(int index) const;
    // The setting of the entry last taken from the list.
    const QString &takenSetting() const { return m_taken; }

    // Called each time the list opens, before it shows: the row lists the
    // environments found then.
    std::function<void()> listOpening;

    void showPopup() override;

signals:
    // An entry was taken from the list: takenSetting() names it. The line
    // stays as it was until the row shows another.
    void taken();

private:
    void restoreLine();

    QString m_text;
    QString m_hint;
    bool m_automatic = true;
    QString m_taken;
};
