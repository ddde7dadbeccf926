#pragma once

#include "prompts.h"

// The prompts as the user sees them: modal boxes and dialogs of Qt.
class WidgetPrompts : public Prompts
{
public:
    void showBox(const Box &box) override;
    std::optional<QString> askText(const QString &caption, const QString &prompt,
                                   const QString &initial) override;
    std::optional<QString> openPicture(const PictureDialog &dialog) override;
};

// "description|patterns|..." as Qt's name filters: "description (pattern pattern)".
QStringList nameFilters(const QString &filter);
