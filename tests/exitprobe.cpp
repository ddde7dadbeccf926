// The program as it runs for a user, driven for tst_programexit with the
// arguments a user gives it: once the window is shown, it tells the window's
// caption and picture, runs the Python text of ORVISK_PROBE_SCRIPT in the
// host and closes the window as the End command would. Each box shown is
// told and answered with OK.

#include "app/Unit1.h"
#include "app/program.h"
#include "scripthost/interpreterthread.h"
#include "scripthost/scripthost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void tell(const QString &line)
{
    std::fputs(qUtf8Printable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const QString source = qEnvironmentVariable("ORVISK_PROBE_SCRIPT");
    QTimer boxes;
    ProgramObserver observer;
    observer.stepDone = [&boxes](const char *step) {
        if (qstrcmp(step, "window") != 0)
            return;
        boxes.setInterval(10);
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                tell(QStringLiteral("box: ") + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        boxes.start();
    };
    observer.shown = [source](InterpreterThread &python, TForm1 &form) {
        tell(QStringLiteral("caption: ") + form.windowTitle());
        tell(QStringLiteral("picture: ") + form.picturePath());
        QPushButton *end = form.findChild<QPushButton *>(QStringLiteral("Button2"));
        python.post([source, end](ScriptHost &host, const InterpreterThread::Job &) {
            if (!source.isEmpty())
                host.executeScript(source.split(u'\n'), QStringLiteral("<probe>"));
            QMetaObject::invokeMethod(end, &QPushButton::click, Qt::QueuedConnection);
        });
    };
    return runOrvisk(argc, argv, observer);
}
