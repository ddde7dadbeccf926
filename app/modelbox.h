#pragma once

#include "common/prompts.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The model dialog's filters: the detection package's model files, then all.
const QList<Prompts::NameFilter> &modelFilters();

// The model row's field: the model in use on its line, the models used
// recently in its list. Nothing can be typed on the line: a model is chosen
// in the dialog, from the list or by a drop.
class ModelBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ModelBox(QWidget *parent = nullptr);

    // Shows `inUse` as the model, greyed while it is the default (not
    // `chosen`), and the whole path as the hint on hover; `recent` (each
    // entry's path as stored, shown as `shown` gives it) fills the list.
    void showModel(const QString &inUse, bool chosen, const QStringList &recent,
                   const std::function<QString(const QString &)> &shown);

    // Asked for the list each time it opens, so that it shows only files that
    // are still there; the list as it was when unset.
    std::function<void()> beforeList;

    // The stored path of the list's entry at `index`.
    QString modelAt(int index) const;

    void showPopup() override;
};
