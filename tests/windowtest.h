#pragma once

// What the window tests share besides the process's one script host: a
// fresh window per test, around a detector of its own.

#include "app/Unit1.h"
#include "app/application.h"
#include "app/greeting.h"
#include "app/picturearea.h"
#include "common/failure.h"
#include "detectionrun/detector.h"
#include "fixturefolder.h"
#include "hosttest.h"
#include "recordingprompts.h"
#include "standin.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// The log of a fresh window, whose clock stands at 09:05:03.
inline const QStringList greeting = [] {
    QStringList lines;
    for (const char16_t *line : greetingLines)
        lines << QStringLiteral("[09:05:03] ") + QString::fromUtf16(line);
    return lines;
}();

class WindowTest : public HostTest
{
public:
    // The application with its title and prompts, then the host, then the
    // tests of `Test`. Off screen, on two screens: a wide one (first, the primary), where a window
    // opens at its design size, and beside it the one of a laptop of
    // 1280 x 1024 pixels at 150 %, as Qt lays it out: 853 x 683.
    template <typename Test>
    static int run(int argc, char *argv[])
    {
        const QTemporaryDir folder;
        QFile screens(folder.filePath(QStringLiteral("screens.json")));
        if (!screens.open(QIODevice::WriteOnly)
            || screens.write(R"({"screens": [
                {"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "dpr": 1},
                {"name": "small", "x": 1920, "y": 0, "width": 853, "height": 683, "logicalDpi": 96, "dpr": 1}]})")
                   < 0)
            qFatal("cannot write the screens' configuration");
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
        return HostTest::run<Test, OrviskApplication>(argc, argv);
    }

    static QScreen *smallScreen()
    {
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->name() == u"small")
                return screen;
        }
        qFatal("no small screen");
    }

protected:
    // A window of its own, with a program folder, a settings file in it, a
    // clock standing at 09:05:03 and the given locale.
    std::unique_ptr<TForm1> makeForm(const QLocale &locale = QLocale::c())
    {
        prompts = std::make_unique<RecordingPrompts>();
        static_cast<OrviskApplication *>(qApp)->setPrompts(prompts.get());
        programFolder = std::make_unique<FixtureFolder>();
        pictures = std::make_unique<FixtureFolder>();
        return makeFormIn(programFolder->path(), locale);
    }

    // A window whose program folder (and settings file) is `folder`, as at a
    // later start of the same program.
    std::unique_ptr<TForm1> makeFormIn(const QString &folder, const QLocale &locale = QLocale::c())
    {
        detectors.push_back(std::make_unique<Detector>(*python, *capture, [this](const QString &path) {
            ++decodedPictures;
            return loadPicture(path);
        }));
        TForm1::Context context{*detectors.back(),
                                *prompts,
                                static_cast<OrviskApplication *>(qApp)->title(),
                                folder,
                                QDir(folder).filePath(QStringLiteral("Orvisk.ini")),
                                [] { return QTime(9, 5, 3, 999); },
                                locale};
        // Where the program would end at once, the test goes on.
        context.endAtOnce = [this] { ++endedAtOnce; };
        context.runClock = [this] { return runTime; };
        context.picturesFolder = pictures->path();
        if (adjustContext)
            adjustContext(context);
        auto form = std::make_unique<TForm1>(context);
        // The detector goes with its window, and with it the window's last
        // decoded picture; a window made earlier may outlive a later one.
        QObject::connect(form.get(), &QObject::destroyed, [this, detector = detectors.back().get()] {
            std::erase_if(detectors, [detector](const auto &kept) { return kept.get() == detector; });
        });
        return form;
    }

    void clearPrompts() { static_cast<OrviskApplication *>(qApp)->setPrompts(nullptr); }

    static void showAndWait(TForm1 &form)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    template <typename T>
    static T *control(const TForm1 &form, const char *name)
    {
        T *found = form.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    static QStringList logLines(const TForm1 &form)
    {
        const QString text = control<QPlainTextEdit>(form, "Memo2")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    // The picture command as the user gives it: the dialog answers `path`.
    void choosePicture(TForm1 &form, const QString &path)
    {
        prompts->pictureAnswers.push_back(path);
        control<QPushButton>(form, "Button1")->click();
    }

    QString picturePath(const QString &name, const QImage &image, const char *format)
    {
        return pictures->save(name, image, format);
    }

    // A window whose program folder holds the stand-in's weights file, with
    // the module path pointing at the stand-in package.
    std::unique_ptr<TForm1> makeRunForm(const QLocale &locale = QLocale::c())
    {
        auto form = makeForm(locale);
        writeStandInWeights(*programFolder);
        control<QLineEdit>(*form, "Edit1")->setText(standIn);
        return form;
    }

    // A grey picture in the test's pictures folder and what the model sees in it.
    QString pictureWith(const QString &name, const QList<Box> &boxes, const QStringList &before = {},
                        QSize size = {200, 150})
    {
        return ::pictureWith(*pictures, name, boxes, before, size);
    }

    // Detect clicked; returns once the run has come back.
    static void detect(TForm1 &form)
    {
        control<QPushButton>(form, "btnDetect")->click();
        waitForTheRun(form);
    }

    // The folder run chosen from the menu; returns once it has come back.
    static void runFolder(TForm1 &form)
    {
        control<QAction>(form, "folderRun1")->trigger();
        waitForTheRun(form);
    }

    // Until the run handed over has come back: its commands are given back.
    static void waitForTheRun(const TForm1 &form)
    {
        QTRY_VERIFY_WITH_TIMEOUT(control<QAction>(form, "execute1")->isEnabled(), 120000);
    }

    static QImage shown(const TForm1 &form) { return control<PictureArea>(form, "Image1")->picture().image; }

    // The log after the greeting.
    static QStringList runLog(const TForm1 &form) { return logLines(form).mid(greeting.size()); }

    // Changes what the next windows take from around them (their Python
    // environments, their restart).
    std::function<void(TForm1::Context &)> adjustContext;
    std::unique_ptr<RecordingPrompts> prompts;
    std::vector<std::unique_ptr<Detector>> detectors;
    std::atomic<int> decodedPictures = 0; // by the windows' picture loading, on either thread
    int endedAtOnce = 0;                  // times a window ended the program at once
    // The windows' clock for when a run ends and Escape is pressed: it
    // stands still unless a test moves it.
    std::chrono::steady_clock::time_point runTime;
    std::unique_ptr<FixtureFolder> programFolder;
    std::unique_ptr<FixtureFolder> pictures;
};
