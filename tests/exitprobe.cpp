// The program as it runs for a user, driven for tst_programexit: once the
// window is shown, runs the Python text of its first argument in the host and
// closes the window as the End command would.

#include "app/Unit1.h"
#include "app/program.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/scripthost.h"

#include <QCoreApplication>
#include <QPushButton>

int main(int argc, char *argv[])
{
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ProgramObserver observer;
    observer.shown = [source](InterpreterThread &python, TForm1 &form) {
        QPushButton *end = form.findChild<QPushButton *>(QStringLiteral("Button2"));
        python.post([source, end](ScriptHost &host, const InterpreterThread::Job &) {
            host.executeScript(source.split(u'\n'), QStringLiteral("<probe>"));
            QMetaObject::invokeMethod(end, &QPushButton::click, Qt::QueuedConnection);
        });
    };
    return runOrvisk(argc, argv, observer);
}
