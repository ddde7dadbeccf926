#include "app/shownpicture.h"

#include "app/busypointer.h"
#include "app/logmemo.h"
#include "app/picturearea.h"
#include "app/pictureview.h"
#include "common/prompts.h"
#include "detection/drawdetections.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/folderrun.h"
#include "picture/clipboardpicture.h"
#include "picture/savepicture.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

ShownPicture::ShownPicture(PictureArea &area, LogMemo &log, const QLocale &locale)
    : m_area(area), m_log(log), m_locale(locale)
{
}

void ShownPicture::show(const QString &path, const Picture &picture)
{
    const auto found = m_folderResults.constFind(QFileInfo(path).absoluteFilePath());
    const bool withBoxes =
        found != m_folderResults.constEnd() && picture.isRaster() && picture.image.size() == found->size;
    m_area.setPicture(withBoxes ? DrawDetections(picture, found->records, found->classes, m_locale) : picture);
    if (withBoxes)
        showResults(*found);
    m_path = path;
}

void ShownPicture::showRun(const QString &path, const DetectionOutcome &outcome)
{
    if (outcome.picture) {
        m_area.setPicture(*outcome.picture, PictureArea::View::Kept);
        m_path = path;
    }
    if (!outcome.results) {
        m_log.forgetRecords(); // no box to point at
        return;
    }
    showResults(*outcome.results);
    if (const auto kept = m_folderResults.find(m_results->picture); kept != m_folderResults.end())
        *kept = *m_results;
}

void ShownPicture::forgetFolderRun()
{
    m_folderResults.clear();
}

bool ShownPicture::showFolderRun(const FolderOutcome &outcome)
{
    for (const DetectionResults &results : outcome.results)
        m_folderResults.insert(results.picture, results);
    if (!outcome.lastPicture)
        return false;
    m_area.setPicture(*outcome.lastPicture);
    m_path = outcome.lastPath;
    showResults(outcome.results.constLast());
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

void ShownPicture::save(Prompts &prompts) const
{
    const Picture &picture = m_area.picture();
    if (picture.image.isNull())
        return;
    const std::optional<QString> chosen = prompts.savePicture(
        {QStringLiteral("名前を付けて保存"), savedPictureFilters(), 1, detectedPictureName(m_path)});
    if (!chosen)
        return;
    BusyPointer busy; // a photograph takes a second or two as PNG
    savePicture(picture.image, *chosen);
}

void ShownPicture::copy() const
{
    if (const Picture &picture = m_area.picture(); !picture.image.isNull())
        QGuiApplication::clipboard()->setMimeData(new ClipboardPicture(picture.image));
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
    if (index < m_area.boxes().size())
        m_area.highlight(index);
}

void ShownPicture::boxDoubleClicked(qsizetype index)
{
    if (m_log.selectRecord(index))
        m_area.highlight(index);
}
