#include "app/presentation.h"

#include "common/prompts.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

namespace {

// The theme's colours that the palette carries. The style sheet refers to them
// by their roles (palette(window-text), palette(window), palette(highlight),
// palette(highlighted-text)), so each is written here only.
constexpr QRgb ink = 0x13293d;       // text, on every surface
constexpr QRgb paleIce = 0xe6eef5;   // the window
constexpr QRgb deepWater = 0x2f6690; // selection, and the edge of what has focus or the pointer

// Fusion reads the menu bar's overflow icon from a PNG file while the window
// is built, and Qt's first image read loads every image plugin it has: about
// 10 ms of start-up (measured). The icon is only seen when the window is too
// narrow for the menu's two titles, so a drawn chevron does.
class IcebergStyle : public QProxyStyle
{
public:
    explicit IcebergStyle(QStyle *base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        QPixmap chevron(16, 16);
        chevron.fill(Qt::transparent);
        QPainter painter(&chevron);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(deepWater), 1.5));
        for (const qreal x : {4.0, 9.0})
            painter.drawPolyline(QPolygonF{{x, 4}, {x + 4, 8}, {x, 12}});
        return QIcon(chevron);
    }
};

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

QString interfaceFamily(const QStringList &japaneseFamilies)
{
    for (const QString &preferred : {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK JP")}) {
        if (japaneseFamilies.contains(preferred))
            return preferred;
    }
    return japaneseFamilies.value(0);
}

const QString &designFamily()
{
    static const QString family = interfaceFamily(QFontDatabase::families(QFontDatabase::Japanese));
    return family;
}

QFont designFont()
{
    const QString &family = designFamily();
    QFont face;
    if (!family.isEmpty())
        face.setFamily(family);
    face.setPointSize(9);
    return face;
}

void applyVisualStyle(QApplication &application, const QString &name, const QString &title, Prompts &prompts)
{
    QFile sheet(QStringLiteral(":/styles/") + name);
    if (!sheet.open(QIODevice::ReadOnly)) {
        prompts.showBox({title, QStringLiteral("スタイル '%1' が見つかりません").arg(name), Prompts::Icon::Error,
                         QStringLiteral("閉じる(&C)")});
        return;
    }
    // The sheet is drawn over Fusion, which looks the same on every desktop.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(new IcebergStyle(fusion));
    // The colours every widget shares come from the palette: a sheet rule
    // that every widget matches has the sheet style every one of them, about
    // 3 ms of start-up (measured).
    QPalette palette = application.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, QColor(ink));
    }
    palette.setColor(QPalette::Window, QColor(paleIce));
    palette.setColor(QPalette::Highlight, QColor(deepWater));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // First: the sheet's palette(...) colours are the application palette's.
    application.setPalette(palette);
    application.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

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
