/*
 * Plays the user's part in tests. Each override runs the hook, records what was asked, then takes
 * the front reply from the queue for its kind of prompt, or falls back to a refusal or
 * cancellation when that queue is empty. A test queues replies beforehand and reads the recorded
 * lists afterwards. Nothing here locks, so a test must not touch the queues or lists while another
 * thread is inside a prompt.
 */
#pragma once

#include "common/prompts.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

// Answers every question from a script and keeps every box shown.
class RecordingPrompts : public Prompts
{
public:
    bool showBox(const Box &box) override
    {
        // An unset std::function throws when called, hence the check. The hook runs before the
        // lists and queues are touched, so it can still queue the reply to this very prompt, but
        // does not find the prompt recorded yet.
        if (onPrompt)
            onPrompt();
        boxes.append(box);
        // A box without an action leaves the queue alone: with one true queued, a plain box
        // returns false and the next box with an action gets the true.
        if (box.action.isEmpty() || actionAnswers.empty())
            return false;
        const bool action = actionAnswers.front();
        actionAnswers.pop_front();
        return action;
    }

    bool askYesNo(const Box &box) override
    {
        if (onPrompt)
            onPrompt();
        yesNoQuestions.append(box);
        if (yesNoAnswers.empty())
            return false;
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }

    std::optional<int> chooseOption(const Box &box, const QStringList &options) override
    {
        if (onPrompt)
            onPrompt();
        optionBoxes.append({box, options});
        if (optionAnswers.empty())
            return std::nullopt;
        // A queued empty optional is used up like any reply, so {nullopt, 2} cancels the first
        // prompt and answers 2 to the second. The number is not checked against the options.
        const std::optional<int> chosen = optionAnswers.front();
        optionAnswers.pop_front();
        return chosen;
    }

    std::optional<QString> openPython(const PictureDialog &dialog) override
    {
        if (onPrompt)
            onPrompt();
        pythonDialogs.append(dialog);
        return next(pythonAnswers);
    }

    std::optional<QString> askText(const QString &caption, const QString &prompt, const QString &) override
    {
        if (onPrompt)
            onPrompt();
        // Caption "A" and prompt "B" are kept as "A|B"; the third argument is not recorded.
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

    // Covers showBox only, in the order shown; yes/no and option boxes are kept in their own
    // lists.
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
    QList<PictureDialog> pictureDialogs;
    QList<PictureDialog> saveDialogs;
    QList<PictureDialog> modelDialogs;
    QList<PictureDialog> resultDialogs;
    QList<FolderDialog> folderDialogs;
    QList<Box> yesNoQuestions;
    QList<std::pair<Box, QStringList>> optionBoxes;
    QList<PictureDialog> pythonDialogs;
    // Replies in order; an empty optional (or none left) cancels.
    std::deque<std::optional<QString>> textAnswers;
    // With a queue for each kind of dialog, replies need to be in order only within their kind.
    std::deque<std::optional<QString>> pictureAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> modelAnswers;
    std::deque<std::optional<QString>> resultAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<bool> actionAnswers;               // a box's action button pressed; none left: its OK
    std::deque<bool> yesNoAnswers;                // none left: No
    std::deque<std::optional<int>> optionAnswers; // none left: cancelled
    std::deque<std::optional<QString>> pythonAnswers;

private:
    // An empty string in the queue is returned as an answer, not as a cancellation.
    static std::optional<QString> next(std::deque<std::optional<QString>> &answers)
    {
        if (answers.empty())
            return std::nullopt;
        if (!answers.front()) {
            answers.pop_front();
            return std::nullopt;
        }
        // The text is moved out first because pop_front destroys the element it sits in.
        QString answer = std::move(*answers.front());
        answers.pop_front();
        return answer;
    }
};
