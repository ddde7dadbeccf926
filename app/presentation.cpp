#include "presentation.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

namespace {

// Loading Qt's SVG icon engine (3 ms) and rendering the icon at the sizes the
// window manager is given when the window is created (9 ms) would delay the
// first frame by about 12 ms (measured under X11): the icon follows it.
class IconAfterFirstFrame : public QObject
{
public:
    explicit IconAfterFirstFrame(QApplication &application) : QObject(&application), m_application(application)
    {
        application.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
            m_application.removeEventFilter(this);
            // Queued behind the frame's flush to the screen.
            QTimer::singleShot(0, &m_application,
                               [&application = m_application] { application.setWindowIcon(applicationIcon()); });
            deleteLater();
        }
        return false;
    }

private:
    QApplication &m_application;
};

} // namespace

QTranslator *installQtTranslations(QCoreApplication &application, const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return nullptr;
    auto *translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    // Qt's catalogues of right-to-left languages would mirror every window;
    // the main window places its controls itself, for left-to-right.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    return translator;
}

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/icons/orvisk.svg"));
}

void setApplicationIconAfterFirstFrame(QApplication &application)
{
    new IconAfterFirstFrame(application);
}

void setUpLanguageAndIcon(QApplication &application)
{
    installQtTranslations(application, QLocale::system());
    setApplicationIconAfterFirstFrame(application);
}
