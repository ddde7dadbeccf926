/*
 * Keeps the shown picture, its path, its boxes and its results in step while pictures arrive
 * through the loader's callbacks. show() puts up the decoded picture first and, where a folder run
 * left results for the file, asks for the whole picture with the boxes drawn on it, which
 * wholeCame() then takes. Saving and copying go through withWholePicture(), which waits for the
 * whole picture if need be. Every switch to another picture calls dropComing() first, so that
 * answers meant for the former one do not land on the new one.
 */
#include "app/shownpicture.h"

#include "app/busypointer.h"
#include "app/logmemo.h"
#include "app/picturearea.h"
#include "app/pictureview.h"
#include "common/failure.h"
#include "common/prompts.h"
#include "detection/drawdetections.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/folderrun.h"
#include "picture/clipboardpicture.h"
#include "picture/pictureloader.h"
#include "picture/savepicture.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

ShownPicture::ShownPicture(PictureArea &area, LogMemo &log, PictureLoader &pictures, const QLocale &locale)
    : m_area(area), m_log(log), m_pictures(pictures), m_locale(locale)
{
}

ShownPicture::~ShownPicture()
{
    // The loader's callbacks hold this object, those asked for with Drop::Never included, so none
    // may come after it is gone.
    m_pictures.dropAll();
}

void ShownPicture::dropComing()
{
    m_pictures.dropShown();
    m_showing = m_boxesComing = m_wholeComing = false;
    // Lets a request that outlives its picture notice the change: asked for at count 4 and
    // answered at 5, it still does its action but is not shown.
    ++m_shownCount;
}

void ShownPicture::show(const QString &path, std::function<void()> shown, std::function<void(const QString &)> failed)
{
    dropComing();
    m_showing = true;
    m_pictures.show(
        path, m_area.screen(),
        [this, path, shown = std::move(shown)](const DecodedPicture &decoded) {
            m_showing = false;
            m_boxes = folderResults(QFileInfo(path).absoluteFilePath());
            // Results taken at 640x480 are dropped when the file now decodes at 800x600, where
            // their boxes would lie in the wrong places.
            if (m_boxes && (!decoded.picture.isRaster() || decoded.size != m_boxes->size))
                m_boxes.reset(); // the file is another picture now
            m_area.setPicture(decoded);
            // Set only once the picture has arrived, so a failed load leaves the former path with
            // the former picture.
            m_path = path;
            m_boxesComing = m_boxes.has_value();
            m_wholeComing = false;
            if (m_boxesComing) {
                m_wholeComing = true;
                m_pictures.whole(
                    path, wholeAsShown(), [this](const Picture &picture) { wholeCame(picture); },
                    [this](const QString &) {
                        // The file went or broke since it was shown: it stays
                        // shown as it was, without its boxes.
                        m_boxesComing = m_wholeComing = false;
                        changed();
                    },
                    PictureLoader::Drop::WithTheShownPicture);
            }
            // Does not wait for the whole picture with its boxes.
            shown();
        },
        [this, failed = std::move(failed)](const QString &message) {
            m_showing = false;
            failed(message);
        });
}

std::optional<DetectionResults> ShownPicture::folderResults(const QString &path) const
{
    // A later run on a single picture is newer than the folder run's index, so it is looked up
    // first.
    if (const auto rerun = m_reruns.constFind(path); rerun != m_reruns.constEnd())
        return *rerun;
    return m_folderIndex.read(path);
}

std::function<Picture(Picture)> ShownPicture::wholeAsShown() const
{
    if (!m_boxes)
        return {};
    // The function carries copies of what it draws, so a later change of m_boxes does not reach
    // it. The size is tested again because the file is read anew and may have changed since it was
    // first shown.
    return [records = m_boxes->records, classes = m_boxes->classes, size = m_boxes->size,
            locale = m_locale](Picture picture) {
        if (!picture.isRaster() || picture.image.size() != size)
            return picture;
        return DrawDetections(std::move(picture), records, classes, locale);
    };
}

void ShownPicture::wholeCame(const Picture &picture)
{
    m_wholeComing = false;
    // The same test as in wholeAsShown(), so the boxes become active only on a picture that had
    // them drawn.
    if (m_boxes && picture.isRaster() && picture.image.size() == m_boxes->size) {
        m_area.setPicture(picture, PictureArea::View::Kept);
        showResults(*m_boxes);
    } else {
        m_area.setWholePicture(picture);
    }
    m_boxesComing = false;
    changed();
}

void ShownPicture::detailWanted()
{
    // Nothing to ask for when the whole picture is held or on its way, or before the first
    // picture. A failure clears the flag, so a later call can ask again.
    if (m_area.holdsWholePicture() || m_wholeComing || m_path.isEmpty())
        return;
    m_wholeComing = true;
    m_pictures.whole(
        m_path, wholeAsShown(), [this](const Picture &picture) { wholeCame(picture); },
        [this](const QString &) { m_wholeComing = false; }, PictureLoader::Drop::WithTheShownPicture);
}

void ShownPicture::withWholePicture(std::function<void(const Picture &)> action)
{
    if (m_area.holdsWholePicture()) {
        action(m_area.picture());
        return;
    }
    // Not dropped with the picture: what the user asked for is done, even
    // after a step to another picture.
    m_pictures.whole(
        m_path, wholeAsShown(),
        [this, shownCount = m_shownCount, action = std::move(action)](const Picture &picture) {
            // The picture also serves the area, provided that the same one is still shown and its
            // whole form has not come by another way.
            if (shownCount == m_shownCount && !m_area.holdsWholePicture())
                wholeCame(picture);
            // By now save() or copy() has returned, so a failure cannot reach its caller and is
            // handled here. A failed load is thrown as a Failure to take the same way.
            guarded([&] { action(picture); });
        },
        [this](const QString &message) { guarded([&] { throw Failure(message); }); }, PictureLoader::Drop::Never);
}

void ShownPicture::showRun(const QString &path, const DetectionOutcome &outcome)
{
    if (outcome.picture) {
        dropComing();
        // Boxes left from the former picture must not be drawn on this one by a later request for
        // the whole picture.
        m_boxes.reset();
        m_area.setPicture(*outcome.picture, PictureArea::View::Kept);
        m_path = path;
    }
    if (!outcome.results) {
        m_log.forgetRecords(); // no box to point at
        return;
    }
    showResults(*outcome.results);
    const QString &picture = m_results->picture;
    // Only a picture that the last folder run covered has its results replaced, so that stepping
    // back to it shows the newer boxes.
    if (m_folderIndex.contains(picture) || m_reruns.contains(picture))
        m_reruns.insert(picture, *m_results);
}

void ShownPicture::forgetFolderRun()
{
    m_folderIndex = FolderResultsIndex();
    m_reruns.clear();
}

bool ShownPicture::showFolderRun(const FolderOutcome &outcome)
{
    // The index is kept even when there is no last picture to show; results of single runs belong
    // to the folder run before and go.
    m_folderIndex = outcome.index;
    m_reruns.clear();
    if (!outcome.lastPicture || !outcome.lastResults)
        return false;
    dropComing();
    m_boxes.reset();
    m_area.setPicture(*outcome.lastPicture);
    m_path = outcome.lastPath;
    showResults(*outcome.lastResults);
    return true;
}

void ShownPicture::showResults(const DetectionResults &results)
{
    m_area.setBoxes(markedBoxes(results, m_locale));
    m_results = std::make_unique<DetectionResults>(results);
}

void ShownPicture::forgetResults()
{
    m_results.reset();
    m_log.forgetRecords();
}

void ShownPicture::save(Prompts &prompts)
{
    if (m_area.picture().image.isNull())
        return;
    const std::optional<QString> chosen = prompts.savePicture(
        {QStringLiteral("名前を付けて保存"), savedPictureFilters(), 1, detectedPictureName(m_path)});
    if (!chosen)
        return;
    // The file name is copied into the action, which may run after save() has returned.
    withWholePicture([file = *chosen](const Picture &picture) {
        BusyPointer busy; // a photograph takes a second or two as PNG
        savePicture(picture.image, file);
    });
}

void ShownPicture::copy()
{
    if (m_area.picture().image.isNull())
        return;
    withWholePicture(
        [](const Picture &picture) { QGuiApplication::clipboard()->setMimeData(new ClipboardPicture(picture.image)); });
}

void ShownPicture::saveResults(Prompts &prompts) const
{
    if (!m_results)
        return;
    if (const std::optional<QString> chosen = prompts.saveResults(
            {QStringLiteral("名前を付けて保存"), savedResultsFilters(), 1, detectedResultsName(m_results->picture)}))
        ::saveResults(*m_results, *chosen);
}

void ShownPicture::copyResults() const
{
    if (m_results)
        QGuiApplication::clipboard()->setText(resultsTable(*m_results));
}

void ShownPicture::recordLineClicked(qsizetype index)
{
    // With 3 boxes, index 2 is passed on and index 3 is ignored.
    if (index < m_area.boxes().size())
        m_area.highlight(index);
}

void ShownPicture::boxDoubleClicked(qsizetype index)
{
    // The box is outlined only if the log could select its line, so the two marks appear together.
    if (m_log.selectRecord(index))
        m_area.highlight(index);
}
