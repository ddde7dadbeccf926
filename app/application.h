#pragma once

#include "common/failure.h"

#include <QApplication>
#include <QString>

#include <exception>

class Prompts;

// Executable file name without its folder, cut at its first ".", every
// character after the first in small letters: /opt/ORVISK.bin gives Orvisk.
QString applicationTitle(const QString &executablePath);

// The default error box appends a full stop to a message whose last
// character lies above "." (U+002E): after letters, digits and Japanese text,
// but not after ")" or a space.
QString withFullStop(const QString &message);

// The default error box: the message with the full stop rule, the error icon,
// one OK button, captioned with the application title.
void showDefaultErrorBox(Prompts &prompts, const QString &title, const QString &message);

// Catches what escapes an event handler and shows it in the default error box;
// the rest of the failed handler is skipped and the program goes on.
class OrviskApplication : public QApplication
{
    Q_OBJECT

public:
    OrviskApplication(int &argc, char **argv);

    // The caption of every box: applicationTitle() of this executable.
    const QString &title() const { return m_title; }

    // Where the default error box is shown; set before the first event.
    void setPrompts(Prompts *prompts) { m_prompts = prompts; }
    Prompts *prompts() const { return m_prompts; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Runs `handler`, showing a failure that escapes it in the default error
    // box. Our handlers are entered through this, because Qt's Gui and Widgets
    // libraries are built without exceptions (no clean-up tables): a failure
    // unwinding through them to notify() would skip their clean-ups.
    template <typename Handler>
    static void guarded(Prompts &prompts, const QString &title, Handler &&handler);

private:
    QString m_title;
    Prompts *m_prompts = nullptr;
};

template <typename Handler>
void OrviskApplication::guarded(Prompts &prompts, const QString &title, Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &failure) {
        showDefaultErrorBox(prompts, title, messageOf(failure));
    }
}
