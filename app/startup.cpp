#include "startup.h"

#include "application.h"
#include "failure.h"
#include "prompts.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

void applyVisualStyle(QApplication &application, const QString &name, Prompts &prompts)
{
    QFile sheet(QStringLiteral(":/styles/") + name);
    if (!sheet.open(QIODevice::ReadOnly)) {
        prompts.showBox({applicationTitle(QCoreApplication::applicationFilePath()),
                         QStringLiteral("スタイル '%1' が見つかりません").arg(name), Prompts::Icon::Error,
                         QStringLiteral("閉じる(&C)")});
        return;
    }
    // The sheet is drawn over Fusion, which looks the same on every desktop.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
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
        prompts.showBox({caption, QStringLiteral("Python could not be properly initialized. We must quit."),
                         Prompts::Icon::Error});
        return false;
    }
}
