#pragma once

#include "prompts.h"

#include <QList>
#include <QStringList>

#include <deque>

// Answers every question from a script and keeps every box shown.
class RecordingPrompts : public Prompts
{
public:
    void showBox(const Box &box) override { boxes.append(box); }

    std::optional<QString> askText(const QString &caption, const QString &prompt,
                                   const QString &) override
    {
        questions << caption + u'|' + prompt;
        return next(textAnswers);
    }

    std::optional<QString> openPicture(const PictureDialog &dialog) override
    {
        pictureDialogs.append(dialog);
        return next(pictureAnswers);
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Box &box : boxes)
            texts << box.text;
        return texts;
    }

    QList<Box> boxes;
    QStringList questions;
    QList<PictureDialog> pictureDialogs;
    // Replies in order; an empty optional (or none left) cancels.
    std::deque<std::optional<QString>> textAnswers;
    std::deque<std::optional<QString>> pictureAnswers;

private:
    static std::optional<QString> next(std::deque<std::optional<QString>> &answers)
    {
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
