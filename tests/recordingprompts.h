#pragma once

#include "common/prompts.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

// Answers every question from a script and keeps every box shown.
class RecordingPrompts : public Prompts
{
public:
    void showBox(const Box &box) override
    {
        if (onPrompt)
            onPrompt();
        boxes.append(box);
    }

    bool askYesNo(const Box &question) override
    {
        if (onPrompt)
            onPrompt();
        yesNoQuestions.append(question);
        if (yesNoAnswers.empty())
            return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }

    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &) override
    {
        if (onPrompt)
            onPrompt();
        questions << caption + u'|' + prompt;
        return next(textAnswers);
    }

    std::optional<QString> openPicture(const PictureDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        pictureDialogs.append(dialog);
        return next(pictureAnswers);
    }

    std::optional<QString> savePicture(const PictureDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        saveDialogs.append(dialog);
        return next(saveAnswers);
    }

    std::optional<QString> openModel(const PictureDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        modelDialogs.append(dialog);
        return next(modelAnswers);
    }

    std::optional<QString> saveResults(const PictureDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        resultDialogs.append(dialog);
        return next(resultAnswers);
    }

    std::optional<QString> chooseFolder(const FolderDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        folderDialogs.append(dialog);
        return next(folderAnswers);
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Box &box : boxes)
            texts << box.text;
        return texts;
    }

    // Called as each box, question or dialog comes up, before it is answered.
    std::function<void()> onPrompt;

    QList<Box> boxes;
    QStringList questions;
    QList<Box> yesNoQuestions;
    QList<PictureDialog> pictureDialogs;
    QList<PictureDialog> saveDialogs;
    QList<PictureDialog> modelDialogs;
    QList<PictureDialog> resultDialogs;
    QList<FolderDialog> folderDialogs;
    // Replies in order; none left answers No.
    std::deque<bool> yesNoAnswers;
    // Replies in order; an empty optional (or none left) cancels.
    std::deque<std::optional<QString>> textAnswers;
    std::deque<std::optional<QString>> pictureAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> modelAnswers;
    std::deque<std::optional<QString>> resultAnswers;
    std::deque<std::optional<QString>> folderAnswers;

private:
    static std::optional<QString> next(std::deque<std::optional<QString>> &answers)
    {
        if (answers.empty())
            return std::nullopt;
        if (!answers.front()) {
            answers.pop_front();
            return std::nullopt;
        }
        QString answer = std::move(*answers.front());
        answers.pop_front();
        return answer;
    }
};
