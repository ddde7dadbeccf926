#pragma once

#include "picture/picture.h"
#include "picture/picturesource.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

// The decoding of pictures off the thread that shows them (the window's),
// through their one owner, a PictureSource: what is asked comes back on the
// asking thread through its event loop, so that the window goes on answering
// while a photograph decodes. Two threads of its own decode, the picture to
// show first, then a whole picture asked for, then the pictures ahead.
//
// Precondition for every call: the thread that made the loader.
class PictureLoader
{
public:
    explicit PictureLoader(std::shared_ptr<PictureSource> source);
    // Stops what it decodes (each decoder at its next read) and waits for its
    // threads; nothing more is called.
    ~PictureLoader();
    PictureLoader(const PictureLoader &) = delete;
    PictureLoader &operator=(const PictureLoader &) = delete;

    // `path` decoded for `screen` (PictureSource::decodeForScreen): `shown`
    // gets it, `failed` the failure's message. A decode kept for the screen
    // of the unchanged file comes at once; should the file's bytes turn out
    // to differ, the fresh decode comes after it. The next show() drops what
    // has not come yet, and stops its decoding.
    void show(const QString &path, const PictureScreen &screen, std::function<void(DecodedPicture)> shown,
              std::function<void(QString)> failed);

    // Whether a whole picture asked for is dropped by the next show().
    enum class Drop { WithTheShownPicture, Never };

    // The whole picture of `path` as its file holds it now
    // (PictureSource::reload), made into what `prepare` makes of it on the
    // decoding thread (the boxes drawn on it); `done` gets it, `failed` the
    // failure's message.
    void whole(const QString &path, std::function<Picture(Picture)> prepare, std::function<void(Picture)> done,
               std::function<void(QString)> failed, Drop dropping);

    // The pictures `beside` the one `shown` (the previous and the next of its
    // folder) decoded for `screen`, so that a step to them shows them at
    // once; only those and the one shown stay kept.
    void ahead(const QString &shown, const QStringList &beside, const PictureScreen &screen);

    // Drops what show() and the whole pictures that go with it have not
    // brought yet.
    void dropShown();
    // Drops all that has not come, whole pictures of every kind too: whoever
    // asked is gone.
    void dropAll();

    // What was asked of show() and whole() and has neither come nor been
    // dropped; the decodes ahead left aside.
    int pending() const { return m_pending; }
    // No job waits or is being decoded: what was made is on its way to this
    // thread's event loop (for tests and benchmarks).
    bool idle() const;

    PictureSource &source() { return *m_source; }

private:
    // Also the order in which waiting jobs are taken.
    enum class JobKind { Show, Whole, Ahead };
    struct Job;
    struct Queue;
    // A job that counts in pending() until it comes or is dropped.
    std::shared_ptr<Job> counted(JobKind kind, const QString &path, bool withTheShownPicture);
    void drop(bool shownOnly);
    void post(std::shared_ptr<Job> job);
    // Calls `call` on this thread, unless `job` was dropped by then.
    void deliver(const std::shared_ptr<Job> &job, std::function<void()> call);

    std::shared_ptr<PictureSource> m_source;
    std::unique_ptr<Queue> m_queue;
    QObject *m_receiver;
    int m_pending = 0;
};
