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
#include <QFileInfo>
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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The log of a fresh window, whose clock stands at 09:05:03.
inline const QStringList greeting = [] {
    QStringList lines;
    for (const char16_t *line : greetingLines)
        lines << QStringLiteral("[09:05:03] ") + QString::fromUtf16(line);
    return lines;
}();

// Holds the decodes of one file at their start, as a large photograph holds
// its decoder, until released or stopped. Any thread.
class DecodeGate
{
public:
    void hold(const QString &fileName)
    {
        const std::lock_guard lock(m_mutex);
        m_held = fileName;
        m_released = false;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Decodes waiting at the gate now.
    int waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // Called at the start of each decode.
    void pass(const QString &path, const std::atomic<bool> &stop)
    {
        std::unique_lock lock(m_mutex);
        if (m_held.isEmpty() || QFileInfo(path).fileName() != m_held)
            return;
        ++m_waiting;
        // A stop is a flag, not a signal: looked at a few times a second.
        while (!m_released && !stop.load())
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        --m_waiting;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_held;
    bool m_released = false;
    int m_waiting = 0;
};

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
        decodeGate.hold(QString());
        decodedPictures = 0;
        programFolder = std::make_unique<FixtureFolder>();
        pictures = std::make_unique<FixtureFolder>();
        return makeFormIn(programFolder->path(), locale);
    }

    // A window whose program folder (and settings file) is `folder`, as at a
    // later start of the same program.
    std::unique_ptr<TForm1> makeFormIn(const QString &folder, const QLocale &locale = QLocale::c())
    {
        detectors.push_back(
            std::make_unique<Detector>(*python, *capture, [this](const QString &path, const std::atomic<bool> &stop) {
                decodeGate.pass(path, stop);
                ++decodedPictures;
                return loadPicture(path, stop);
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

    // The picture command as the user gives it: the dialog answers `path`;
    // returns once the picture has come or its failure was shown.
    void choosePicture(TForm1 &form, const QString &path)
    {
        prompts->pictureAnswers.push_back(path);
        control<QPushButton>(form, "Button1")->click();
        waitForThePicture(form);
    }

    // Until the picture accepted last, and its boxes, have been decoded off
    // the window's thread and shown, or its failure was.
    static void waitForThePicture(const TForm1 &form) { QTRY_VERIFY_WITH_TIMEOUT(!form.pictureLoading(), 60000); }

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
    DecodeGate decodeGate;                // whole decodes of the windows' pictures pass it
    int endedAtOnce = 0;                  // times a window ended the program at once
    // The windows' clock for when a run ends and Escape is pressed: it
    // stands still unless a test moves it.
    std::chrono::steady_clock::time_point runTime;
    std::unique_ptr<FixtureFolder> programFolder;
    std::unique_ptr<FixtureFolder> pictures;
};
