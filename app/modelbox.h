#pragma once

#include "app/modelchoice.h"
#include "common/prompts.h"

#include <QComboBox>
#include <QList>
#include <QString>

// The model dialog's filters: the detection package's model files, then all.
const QList<Prompts::NameFilter> &modelFilters();

// The model row's field: the model in use on its line, greyed while it is
// the default, with its whole path as the hint on hover; the models used
// recently in its list, which shows only files that are still there. Nothing
// can be typed on the line: a model is chosen in the dialog, from the list or
// by a drop.
class ModelBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ModelBox(QWidget *parent = nullptr);

    // The choice the row shows and changes.
    const ModelChoice &choice() const { return m_choice; }
    void setChoice(const ModelChoice &choice);
    // `path` is the model and heads the list.
    void choose(const QString &path);
    // The list's entry at `index` is chosen; nothing for no entry.
    void chooseListed(int index);

    void showPopup() override;

private:
    void showChoice();

    ModelChoice m_choice;
};
