/*
 * Decodes pictures on two worker threads and brings the results back to the thread that made the
 * loader. show(), whole() and ahead() wrap each request in a Job and post() it to the Queue, whose
 * run() loop takes it. The job's work calls the PictureSource, and what show() and whole() asked
 * for goes through deliver() to the asking thread's event loop. The mutex guards the waiting jobs,
 * the working count and the ending flag; the droppable and ahead lists belong to the asking
 * thread. Dropping a job leaves it in the queue and raises its stop flag, which is read before
 * decoding and again before a callback runs.
 */
#include "picture/pictureloader.h"

#include "common/failure.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Two threads: the picture to show decodes beside a whole one or one ahead,
// and the window and the interpreter keep what is left of two processors.
constexpr int decodingThreads = 2;

} // namespace

struct PictureLoader::Job
{
    using Kind = JobKind;

    Job(Kind kind, QString path) : kind(kind), path(std::move(path)) {}

    const Kind kind;
    const QString path;
    // Raised on the asking thread and read on the decoding ones, hence atomic; once raised it is
    // never lowered.
    std::atomic<bool> stop{false};
    // Whether it counts in pending(), and goes with the shown picture; this
    // thread's only.
    bool counted = false;
    bool withTheShownPicture = true;
    // On a decoding thread, given the job itself.
    std::function<void(const std::shared_ptr<Job> &)> work;
};

struct PictureLoader::Queue
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> waiting;
    int working = 0; // jobs taken and not done
    bool ending = false;
    std::vector<std::thread> threads;
    // This thread's: what may still be dropped, and the decodes ahead.
    std::vector<std::shared_ptr<Job>> droppable;
    // Kept apart from droppable so that drop() leaves them running; ahead() and the destructor
    // stop them.
    std::vector<std::shared_ptr<Job>> ahead;

    void run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                // Once ending is set the loop returns even with jobs still waiting, so closing
                // does not decode them first.
                wake.wait(lock, [this] { return ending || !waiting.empty(); });
                if (ending)
                    return;
                // min_element gives the first of equals, so jobs of one kind go in the order
                // posted: with Ahead, Whole, Show, Show waiting, the earlier Show is taken.
                const auto first = std::min_element(
                    waiting.begin(), waiting.end(),
                    [](const std::shared_ptr<Job> &a, const std::shared_ptr<Job> &b) { return a->kind < b->kind; });
                job = *first;
                waiting.erase(first);
                ++working;
            }
            // Runs unlocked, so that the other thread can take jobs and post() is not held up by a
            // decode. The job is passed in, not captured: a shared_ptr to itself inside work would
            // keep it alive for ever.
            if (!job->stop.load())
                job->work(job);
            const std::lock_guard lock(mutex);
            --working;
        }
    }
};

// The receiver is made here so that it belongs to the constructing thread, where deliver() needs
// its calls to run.
PictureLoader::PictureLoader(std::shared_ptr<PictureSource> source)
    : m_source(std::move(source)), m_queue(std::make_unique<Queue>()), m_receiver(new QObject)
{
    for (int i = 0; i < decodingThreads; ++i)
        m_queue->threads.emplace_back([queue = m_queue.get()] { queue->run(); });
}

PictureLoader::~PictureLoader()
{
    {
        const std::lock_guard lock(m_queue->mutex);
        // Set under the mutex, so that a thread cannot find it unset and then sleep through
        // notify_all().
        m_queue->ending = true;
        for (const std::shared_ptr<Job> &job : m_queue->waiting)
            job->stop = true;
    }
    for (const std::shared_ptr<Job> &job : m_queue->droppable)
        job->stop = true;
    for (const std::shared_ptr<Job> &job : m_queue->ahead)
        job->stop = true;
    m_queue->wake.notify_all();
    // Joined before the receiver and the Queue go: work still running may call deliver(), and the
    // threads hold the Queue by a plain pointer.
    for (std::thread &thread : m_queue->threads)
        thread.join();
    delete m_receiver; // with what was queued to it
}

void PictureLoader::post(std::shared_ptr<Job> job)
{
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
}

void PictureLoader::deliver(const std::shared_ptr<Job> &job, std::function<void()> call)
{
    QMetaObject::invokeMethod(
        m_receiver,
        [this, job, call = std::move(call)] {
            // Drops happen on this same thread, so a job dropped after its result was queued is
            // still caught here.
            if (job->stop.load())
                return;
            if (std::exchange(job->counted, false))
                --m_pending;
            std::erase(m_queue->droppable, job);
            // Comes last, so that a callback which calls show() or dropAll() finds this job
            // already uncounted and off the list.
            call();
        },
        Qt::QueuedConnection);
}

bool PictureLoader::idle() const
{
    const std::lock_guard lock(m_queue->mutex);
    // Work calls deliver() before the count goes down, so true means the results are queued, not
    // that their callbacks have run.
    return m_queue->waiting.empty() && m_queue->working == 0;
}

void PictureLoader::dropShown()
{
    drop(true);
}

void PictureLoader::dropAll()
{
    drop(false);
}

void PictureLoader::drop(bool shownOnly)
{
    for (const std::shared_ptr<Job> &job : m_queue->droppable) {
        if (shownOnly && !job->withTheShownPicture)
            continue;
        job->stop = true;
        // The exchange takes a job off the count once only, and passes over the check job of
        // show(), which was never counted.
        if (std::exchange(job->counted, false))
            --m_pending;
    }
    std::erase_if(m_queue->droppable, [](const std::shared_ptr<Job> &job) { return job->stop.load(); });
}

std::shared_ptr<PictureLoader::Job> PictureLoader::counted(JobKind kind, const QString &path, bool withTheShownPicture)
{
    auto job = std::make_shared<Job>(kind, path);
    job->counted = true;
    job->withTheShownPicture = withTheShownPicture;
    ++m_pending;
    m_queue->droppable.push_back(job);
    return job;
}

void PictureLoader::show(const QString &path, const PictureScreen &screen, std::function<void(DecodedPicture)> shown,
                         std::function<void(QString)> failed)
{
    // Must come before counted(), or the new job would be dropped with the old ones. With an old
    // show and a Drop::Never whole pending, the count goes from 2 to 1 and back to 2.
    dropShown();
    const std::shared_ptr<Job> job = counted(Job::Kind::Show, path, true);
    if (std::optional<DecodedPicture> kept = m_source->keptForScreen(path, screen)) {
        // Shown at once; the file's bytes are compared behind it, and a
        // picture that differs comes after it.
        const qint64 shownKey = kept->picture.image.cacheKey();
        // Queued before the check is posted, so the kept picture comes before any fresh decode.
        // This job has no work and is never posted.
        deliver(job, [shown, kept = std::move(*kept)] { shown(kept); });
        auto check = std::make_shared<Job>(Job::Kind::Show, path);
        m_queue->droppable.push_back(check);
        check->work = [this, screen, shown = std::move(shown), shownKey](const std::shared_ptr<Job> &self) {
            try {
                DecodedPicture decoded = m_source->decodeForScreen(self->path, screen, self->stop);
                // Copies of a QImage that share their pixels have the same cache key, so an equal
                // key means the picture already shown.
                if (decoded.picture.image.cacheKey() != shownKey)
                    deliver(self, [shown, decoded = std::move(decoded)] { shown(decoded); });
            } catch (const std::exception &) {
                // The file went or broke since: the picture shown stays, as
                // after a failed choice.
            }
        };
        post(check);
        return;
    }
    job->work = [this, screen, shown = std::move(shown), failed = std::move(failed)](const std::shared_ptr<Job> &self) {
        try {
            DecodedPicture decoded = m_source->decodeForScreen(self->path, screen, self->stop);
            deliver(self, [shown, decoded = std::move(decoded)] { shown(decoded); });
        } catch (const std::exception &failure) {
            deliver(self, [failed, message = messageOf(failure)] { failed(message); });
        }
    };
    post(job);
}

void PictureLoader::whole(const QString &path, std::function<Picture(Picture)> prepare,
                          std::function<void(Picture)> done, std::function<void(QString)> failed, Drop dropping)
{
    const std::shared_ptr<Job> job = counted(Job::Kind::Whole, path, dropping == Drop::WithTheShownPicture);
    job->work = [this, prepare = std::move(prepare), done = std::move(done),
                 failed = std::move(failed)](const std::shared_ptr<Job> &self) {
        try {
            // Both this and prepare run inside the try, so a std::exception from either reaches
            // failed.
            Picture picture = m_source->reload(self->path, self->stop);
            if (prepare)
                picture = prepare(std::move(picture));
            deliver(self, [done, picture = std::move(picture)] { done(picture); });
        } catch (const std::exception &failure) {
            deliver(self, [failed, message = messageOf(failure)] { failed(message); });
        }
    };
    post(job);
}

void PictureLoader::ahead(const QString &shown, const QStringList &beside, const PictureScreen &screen)
{
    m_source->keepOnly(shown, beside);
    // Decodes for pictures still beside the shown one go on; only the others are stopped.
    for (const std::shared_ptr<Job> &job : m_queue->ahead) {
        if (!beside.contains(job->path))
            job->stop = true;
    }
    std::erase_if(m_queue->ahead, [](const std::shared_ptr<Job> &job) { return job->stop.load(); });
    for (const QString &path : beside) {
        if (path.isEmpty() || m_source->keptForScreen(path, screen))
            continue;
        auto job = std::make_shared<Job>(Job::Kind::Ahead, path);
        job->work = [this, screen](const std::shared_ptr<Job> &self) {
            try {
                m_source->decodeForScreen(self->path, screen, self->stop);
            } catch (const std::exception &) {
                // Shown, it says why.
            }
        };
        m_queue->ahead.push_back(job);
        post(job);
    }
}
