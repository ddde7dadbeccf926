// The program as it runs for a user, driven for tst_programexit with the
// arguments a user gives it: once the window is shown and its picture has
// come, it tells the window's caption and picture, runs the Python text of ORVISK_PROBE_SCRIPT in the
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
    // The picture comes from a decode off the window's thread: its caption
    // and its box, if it fails, once it has come and the box is answered.
    QTimer settled;
    observer.shown = [source, &settled](InterpreterThread &python, TForm1 &form) {
        settled.setInterval(10);
        QObject::connect(&settled, &QTimer::timeout, [source, &settled, &python, &form] {
            if (form.pictureLoading() || QApplication::activeModalWidget())
                return;
            settled.stop();
            tell(QStringLiteral("caption: ") + form.windowTitle());
            tell(QStringLiteral("picture: ") + form.picturePath());
            QPushButton *end = form.findChild<QPushButton *>(QStringLiteral("Button2"));
            python.post([source, end](ScriptHost &host, const InterpreterThread::Job &) {
                if (!source.isEmpty())
                    host.executeScript(source.split(u'\n'), QStringLiteral("<probe>"));
                QMetaObject::invokeMethod(end, &QPushButton::click, Qt::QueuedConnection);
            });
        });
        settled.start();
    };
    return runOrvisk(argc, argv, observer);
}
