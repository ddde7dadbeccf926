#pragma once

#include "app/modelchoice.h"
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

    // Shows the model in use, greyed while it is the default, and its whole
    // path as the hint on hover; the recent models fill the list.
    void showModel(const ModelChoice &model);

    // Asked for the list each time it opens, so that it shows only files that
    // are still there; the list as it was when unset.
    std::function<void()> beforeList;

    // The stored path of the list's entry at `index`.
    QString modelAt(int index) const;

    void showPopup() override;
};
