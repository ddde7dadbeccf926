/*
 * Gives the application its title and its default error box, where a std::exception that reaches
 * event dispatch ends up instead of leaving the event loop.
 */
#include "app/application.h"

#include "app/version.h"
#include "common/failure.h"
#include "common/prompts.h"

#include <QFileInfo>

QString applicationTitle(const QString &executablePath)
{
    // A name that starts with a dot gives an empty title.
    const QString name = QFileInfo(executablePath).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString &message)
{
    // The empty test comes first because back() needs at least one character; "Done!" stays as it
    // is, since "!" (U+0021) lies below ".".
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showDefaultErrorBox(Prompts &prompts, const QString &title, const QString &message)
{
    prompts.showBox({title, withFullStop(message), Prompts::Icon::Error});
}

// The base class is constructed before m_title, as applicationFilePath() needs the application
// object.
OrviskApplication::OrviskApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_title(applicationTitle(applicationFilePath()))
{
    setApplicationName(QString::fromLatin1(version::productName));
    setApplicationVersion(QString::fromLatin1(version::fileVersion));
    setDesktopFileName(QStringLiteral("orvisk"));
    // The menu belongs to the window, above its client area, also on desktops
    // that would move it into a global menu bar.
    setAttribute(Qt::AA_DontUseNativeMenuBar);
}

bool OrviskApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        // Until setPrompts() is called there is no box to show, so the message goes to Qt's log.
        if (m_prompts)
            showDefaultErrorBox(*m_prompts, m_title, messageOf(failure));
        else
            qCritical("%s", qPrintable(messageOf(failure)));
        return false;
    }
}
