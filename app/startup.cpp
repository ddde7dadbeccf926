#include "startup.h"

#include "application.h"
#include "failure.h"
#include "prompts.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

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
        painter.setPen(QPen(QColor(0x2f, 0x66, 0x90), 1.5));
        for (const qreal x : {4.0, 9.0})
            painter.drawPolyline(QPolygonF{{x, 4}, {x + 4, 8}, {x, 12}});
        return QIcon(chevron);
    }
};

} // namespace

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
    const QColor ink(0x13, 0x29, 0x3d);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, ink);
    }
    palette.setColor(QPalette::Window, QColor(0xe6, 0xee, 0xf5));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x66, 0x90));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);
    application.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

bool startScriptHost(const std::function<void()> &start, Prompts &prompts)
{
    try {
        start();
        return true;
    } catch (const Failure &failure) {
        const QString caption = QStringLiteral("Error");
        prompts.showBox({caption, failure.message(), Prompts::Icon::Error});
        prompts.showBox(
            {caption, QStringLiteral("Python could not be properly initialized. We must quit."), Prompts::Icon::Error});
        return false;
    }
}
