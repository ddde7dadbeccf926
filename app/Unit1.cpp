#include "app/Unit1.h"

#include "app/application.h"
#include "app/busypointer.h"
#include "app/droppedfile.h"
#include "app/formatting.h"
#include "app/greeting.h"
#include "app/logmemo.h"
#include "app/modelbox.h"
#include "app/picturearea.h"
#include "app/placement.h"
#include "app/presentation.h"
#include "app/version.h"
#include "common/prompts.h"
#include "detection/drawdetections.h"
#include "detection/numberformat.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "picture/clipboardpicture.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"
#include "settings/filelocations.h"
#include "settings/settingsfile.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTextBlock>
#include <QToolButton>

#include <utility>

// A run goes on for this scope's life: the commands that could start another
// or change what it reads are off until it ends, however it ends, a failure
// escaping it included. Input that came in while the script ended reaches the
// controls while they are still disabled, so no click of the run's time acts
// after it; a window closed during the run closes then.
class TForm1::RunScope
{
public:
    explicit RunScope(TForm1 &form) : m_form(form)
    {
        m_form.m_running = true;
        m_form.forgetResults();
        m_form.updateActions();
    }
    ~RunScope()
    {
        QCoreApplication::processEvents();
        m_form.m_running = false;
        m_form.m_cancelled = false;
        m_form.updateActions();
        m_form.syncOutputMemo();
        if (std::exchange(m_form.m_closeAfterRun, false))
            m_form.close();
    }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    TForm1 &m_form;
};

TForm1::TForm1(const Context &context, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_model(context.programFolder, context.userModelPath)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvisk"));
    setFont(designFont());
    setupControls(this);
    bindControls();
    syncOutputMemo();
    updateActions();
    setAcceptDrops(true);
    resize(designClient.width(), designClient.height() + menuBar()->sizeHint().height());
    OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [this] { FormDestroy(this); });
}

template <typename Source, typename Signal>
void TForm1::bind(Source *source, Signal signal, void (TForm1::*handler)(QObject *))
{
    connect(source, signal, this, [this, source, handler] {
        OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [&] { (this->*handler)(source); });
    });
}

// The menu items share the buttons' handlers; the sender is the item.
void TForm1::bindControls()
{
    client->installEventFilter(this);
    ComboBox1->beforeList = [this] {
        m_model.forgetMissing();
        showModel();
    };
    connect(cancel, &QShortcut::activated, this, &TForm1::escapePressed);
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(btnDetect, &QPushButton::clicked, &TForm1::btnDetectClick);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(btnCancel, &QPushButton::clicked, &TForm1::btnCancelClick);
    bind(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    bind(TrackBar1, &QSlider::valueChanged, &TForm1::TrackBar1Change);
    bind(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    bind(Button3, &QToolButton::clicked, &TForm1::Button3Click);
    bind(ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Select);
    bind(file1, &QAction::triggered, &TForm1::Button1Click);
    bind(execute1, &QAction::triggered, &TForm1::btnDetectClick);
    bind(end1, &QAction::triggered, &TForm1::Button2Click);
    bind(version1, &QAction::triggered, &TForm1::version1Click);
    bind(saveResults1, &QAction::triggered, &TForm1::saveResults1Click);
    bind(copyResults1, &QAction::triggered, &TForm1::copyResults1Click);
    bind(folderRun1, &QAction::triggered, &TForm1::folderRun1Click);
    bind(savePicture1, &QAction::triggered, &TForm1::savePicture1Click);
    bind(copyPicture1, &QAction::triggered, &TForm1::copyPicture1Click);
    bind(nextPicture1, &QAction::triggered, &TForm1::nextPicture1Click);
    bind(previousPicture1, &QAction::triggered, &TForm1::previousPicture1Click);
    connect(actualSize1, &QAction::triggered, Image1, &PictureArea::showActualSize);
    connect(fitToWindow1, &QAction::triggered, Image1, &PictureArea::showFitted);
    connect(Image1, &PictureArea::viewChanged, this, &TForm1::updateActions);
    connect(Image1, &PictureArea::boxDoubleClicked, this, &TForm1::selectRecordLine);
    connect(Memo2, &LogMemo::recordClicked, this, &TForm1::recordLineClicked);
}

// Every command's enabled state, from the window's state. Detect is usable
// once a picture was accepted, even one that failed to load; the menu item
// "execute" stays enabled and says what is missing. While a run goes on,
// whatever could start another or change what it reads is disabled (the
// model too, which it uses), so a click there does nothing, then or later.
// The picture menu's entries are enabled where they can act; the results'
// once a run has given them for the picture shown.
void TForm1::updateActions()
{
    for (QAction *step : {nextPicture1, previousPicture1})
        step->setEnabled(!m_picturePath.isEmpty() && !m_running);
    btnDetect->setEnabled(!m_picturePath.isEmpty() && !m_running);
    for (QWidget *control :
         std::initializer_list<QWidget *>{Button1, TrackBar1, Edit1, SpeedButton1, ComboBox1, Button3})
        control->setEnabled(!m_running);
    for (QAction *command : {file1, execute1, folderRun1})
        command->setEnabled(!m_running);
    const bool shown = !Image1->picture().image.isNull();
    savePicture1->setEnabled(shown);
    copyPicture1->setEnabled(shown);
    actualSize1->setEnabled(shown && (Image1->isFitted() || Image1->zoom().scale != 1));
    fitToWindow1->setEnabled(shown && !Image1->isFitted());
    for (QAction *results : {saveResults1, copyResults1})
        results->setEnabled(m_results && !m_running);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == client && event->type() == QEvent::Resize)
        layoutClient();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::layoutClient()
{
    const ClientLayout layout = clientLayout(client->size());
    Panel1->setGeometry(layout.panel);
    Image1->setGeometry(layout.picture);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(m_placed, true))
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredPosition(screen->geometry(), frameGeometry().size()));
}

void TForm1::AddLog(const QString &message)
{
    Memo2->appendLine(logLine(m_context.clock(), withLineFeeds(message), m_context.locale));
}

void TForm1::syncOutputMemo()
{
    Memo3->setPlainText(m_context.detector.outputLines().join(u'\n'));
}

void TForm1::FormCreate(QObject *)
{
    TrackBar1Change(nullptr);
    for (const char16_t *line : greetingLines)
        AddLog(QString::fromUtf16(line));
    readSettings();
}

void TForm1::FormDestroy(QObject *)
{
    writeSettings();
}

void TForm1::readSettings()
{
    const QString file = settingsToRead(m_context.settingsPath, m_context.startingSettingsPath);
    Edit1->setText(readModulePath(file, m_context.detector.userSitePackages()));
    m_model.settings = readModelSettings(file);
    showModel();
}

void TForm1::writeSettings()
{
    createFolderOf(m_context.settingsPath);
    editSettingsFile(m_context.settingsPath, [this](const QByteArray &content) {
        return withModelSettings(withModulePath(content, Edit1->text()), m_model.settings);
    });
}

// The whole path can be read on hover even where the field is too narrow.
void TForm1::Edit1Change(QObject *)
{
    Edit1->setToolTip(Edit1->text());
}

QString TForm1::modelPath() const
{
    return m_model.path();
}

void TForm1::showModel()
{
    ComboBox1->showModel(m_model.path(), m_model.chosen(), m_model.settings.recent,
                         [this](const QString &model) { return m_model.shown(model); });
}

// A model chosen in the dialog, from the list or by a drop: the next run
// uses it, and it heads the list.
void TForm1::chooseModel(const QString &path)
{
    m_model.choose(path);
    showModel();
}

void TForm1::Button3Click(QObject *)
{
    if (const std::optional<QString> chosen =
            m_context.prompts.openModel({QStringLiteral("モデルを選択"), modelFilters(), 1, modelPath()}))
        chooseModel(*chosen);
}

void TForm1::ComboBox1Select(QObject *)
{
    if (const int index = ComboBox1->currentIndex(); index >= 0)
        chooseModel(ComboBox1->modelAt(index));
}

std::optional<QString> TForm1::modelForRun()
{
    const QString model = m_model.pathForRun();
    if (const std::optional<QString> missing = missingModel(model, m_model.chosen())) {
        AddLog(*missing);
        m_context.prompts.showBox({m_context.applicationTitle, *missing});
        return std::nullopt;
    }
    return model;
}

void TForm1::Button1Click(QObject *)
{
    if (const std::optional<QString> chosen =
            m_context.prompts.openPicture({QStringLiteral("開く"), pictureFilters(), 1, m_picturePath}))
        acceptPicture(*chosen);
}

// The Picture command once a file was accepted, whether in its dialog, by a
// step through its folder or dropped on the window. A picture of the last
// folder run comes with its boxes, drawn again from the records on the file's
// pixels; a file changed since (another size) comes without them.
void TForm1::acceptPicture(const QString &path, const QStringList *folder)
{
    forgetResults();
    m_picturePath = path;
    updateActions();
    // Where the next step starts from, even when this picture fails to load.
    showPosition(path, folder ? *folder : folderPictures(QFileInfo(path).absolutePath()));
    Picture picture = m_context.detector.load(m_picturePath);
    const auto found = m_folderResults.constFind(QFileInfo(path).absoluteFilePath());
    const bool withBoxes =
        found != m_folderResults.constEnd() && picture.isRaster() && picture.image.size() == found->size;
    Image1->setPicture(withBoxes ? DrawDetections(picture, found->records, m_context.locale) : picture);
    if (withBoxes)
        showResults(*found);
    m_shownPath = m_picturePath;
    // A relative path the user's script opens counts from the program's
    // folder, as it did before any picture was chosen, not from the picture's.
    QDir::setCurrent(m_context.programFolder);
}

// 「k / n」: where the shown picture lies among its folder's; nothing for
// one the folder does not list.
void TForm1::showPosition(const QString &path, const QStringList &folder)
{
    const qsizetype index = folder.indexOf(QFileInfo(path).absoluteFilePath());
    lblPosition->setText(index < 0 ? QString() : QStringLiteral("%1 / %2").arg(index + 1).arg(folder.size()));
    lblPosition->setVisible(index >= 0);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_running && droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const std::optional<QString> path = droppedFile(event->mimeData());
    if (!path || m_running)
        return;
    event->acceptProposedAction();
    // Taken once the drop is over, so that a failure's box does not hold up
    // the program the file was dragged from, which waits for the drop's end.
    QMetaObject::invokeMethod(
        this,
        [this, file = *path] {
            if (m_running) // a run began before the drop was taken
                return;
            OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle,
                                       [&] { isModelFile(file) ? chooseModel(file) : acceptPicture(file); });
        },
        Qt::QueuedConnection);
}

void TForm1::savePicture1Click(QObject *)
{
    const Picture &picture = Image1->picture();
    if (picture.image.isNull())
        return;
    const std::optional<QString> chosen = m_context.prompts.savePicture(
        {QStringLiteral("名前を付けて保存"), savedPictureFilters(), 1, detectedPictureName(m_shownPath)});
    if (!chosen)
        return;
    BusyPointer busy; // a photograph takes a second or two as PNG
    savePicture(picture.image, *chosen);
}

void TForm1::copyPicture1Click(QObject *)
{
    if (const Picture &picture = Image1->picture(); !picture.image.isNull())
        QGuiApplication::clipboard()->setMimeData(new ClipboardPicture(picture.image));
}

void TForm1::nextPicture1Click(QObject *)
{
    stepThroughFolder(1);
}

void TForm1::previousPicture1Click(QObject *)
{
    stepThroughFolder(-1);
}

// The folder is read afresh at each step: pictures come and go while the
// window is open. At either end nothing happens.
void TForm1::stepThroughFolder(int step)
{
    if (m_picturePath.isEmpty())
        return;
    const QStringList pictures = folderPictures(QFileInfo(m_picturePath).absolutePath());
    const QString next = neighbourPicture(pictures, QFileInfo(m_picturePath).absoluteFilePath(), step);
    if (!next.isEmpty())
        acceptPicture(next, &pictures);
}

void TForm1::saveResults1Click(QObject *)
{
    if (!m_results)
        return;
    if (const std::optional<QString> chosen = m_context.prompts.saveResults(
            {QStringLiteral("名前を付けて保存"), savedResultsFilters(), 1, detectedResultsName(m_results->picture)}))
        saveResults(*m_results, *chosen);
}

void TForm1::copyResults1Click(QObject *)
{
    if (m_results)
        QGuiApplication::clipboard()->setText(resultsTable(*m_results));
}

// The boxes of `results` on the picture area, and the results kept for save and copy.
void TForm1::showResults(const DetectionResults &results)
{
    Image1->setBoxes(markedBoxes(results.records, m_context.locale));
    m_results = std::make_unique<DetectionResults>(results);
    updateActions();
}

void TForm1::forgetResults()
{
    m_results.reset();
    Memo2->forgetRecords();
}

// A record line of the last run outlines its box; any other line, none.
void TForm1::recordLineClicked(qsizetype index)
{
    if (index < Image1->boxes().size())
        Image1->highlight(index);
}

void TForm1::selectRecordLine(qsizetype index)
{
    if (Memo2->selectRecord(index))
        Image1->highlight(index);
}

void TForm1::btnDetectClick(QObject *)
{
    if (pictureMissing(m_picturePath)) {
        m_context.prompts.showBox({m_context.applicationTitle, QStringLiteral("まず画像を選択してください")});
        return;
    }
    const std::optional<QString> model = modelForRun();
    if (!model)
        return;
    BusyPointer busy;
    const RunScope run(*this);
    const DetectionOutcome outcome = m_context.detector.detect(
        {Memo1->toPlainText().split(u'\n'), m_picturePath, Edit1->text(), *model, m_context.locale, m_model.chosen(),
         TrackBar1->value() / 100.0},
        {[this](const QString &message) { AddLog(message); }, [this] { paintNow(); },
         [this](qsizetype, const QString &line) {
             Memo2->appendRecord(logLine(m_context.clock(), withLineFeeds(line), m_context.locale));
         },
         [this](const QString &status) { showStatus(status); }});
    if (outcome.picture) {
        Image1->setPicture(*outcome.picture, PictureArea::View::Kept);
        m_shownPath = m_picturePath;
    }
    if (outcome.results) {
        showResults(*outcome.results);
        if (const auto kept = m_folderResults.find(m_results->picture); kept != m_folderResults.end())
            *kept = *m_results;
    } else {
        Memo2->forgetRecords(); // no box to point at
    }
    if (outcome.failure) {
        AddLog(QStringLiteral("エラー: ") + *outcome.failure);
        if (outcome.hint)
            AddLog(*outcome.hint);
        busy.end();
        m_context.prompts.showBox(
            {m_context.applicationTitle, QStringLiteral("検出中にエラーが発生しました: ") + *outcome.failure});
    } else if (outcome.hint) {
        AddLog(*outcome.hint);
    }
}

void TForm1::folderRun1Click(QObject *)
{
    if (m_running)
        return;
    const QString last = m_picturePath.isEmpty() ? QString() : QFileInfo(m_picturePath).absolutePath();
    const std::optional<FolderChoice> choice = chooseFolderRun(m_context.prompts, last);
    if (!choice)
        return;
    if (choice->refusal) {
        AddLog(*choice->refusal);
        m_context.prompts.showBox({m_context.applicationTitle, *choice->refusal});
        return;
    }
    const std::optional<QString> model = modelForRun();
    if (!model)
        return;

    BusyPointer busy;
    const RunScope run(*this);
    m_folderResults.clear();
    paintNow();
    const FolderOutcome outcome =
        runFolder({{Memo1->toPlainText().split(u'\n'), QString(), Edit1->text(), *model, m_context.locale,
                    m_model.chosen(), TrackBar1->value() / 100.0},
                   choice->pictures,
                   choice->output},
                  m_context.detector,
                  {[this](const QString &message) { AddLog(message); },
                   [this](const QString &status) { showStatus(status); }, [this] { return m_cancelled; }});
    for (const DetectionResults &results : outcome.results)
        m_folderResults.insert(results.picture, results);
    if (outcome.lastPicture) {
        m_picturePath = outcome.lastPath;
        Image1->setPicture(*outcome.lastPicture);
        m_shownPath = m_picturePath;
        showResults(outcome.results.constLast());
        showPosition(m_picturePath, choice->pictures);
        QDir::setCurrent(m_context.programFolder); // as after the Picture command
    }
    if (outcome.failure) {
        busy.end();
        m_context.prompts.showBox(
            {m_context.applicationTitle, QStringLiteral("一括検出中にエラーが発生しました: ") + *outcome.failure});
    }
}

// The script runs on this thread and may take seconds (the first run of a
// session imports the package): what changed before it is painted now, the
// rest while the script handles the thread's events.
void TForm1::paintNow()
{
    repaint();
}

// A long run's status, with its cancel control; nothing once it has ended.
void TForm1::showStatus(const QString &status)
{
    lblStatus->setText(lblStatus->fontMetrics().elidedText(status, Qt::ElideRight, lblStatus->width()));
    lblStatus->setToolTip(status);
    lblStatus->setVisible(!status.isEmpty());
    btnCancel->setVisible(!status.isEmpty());
}

void TForm1::btnCancelClick(QObject *)
{
    m_cancelled = m_running;
    m_context.detector.cancel();
}

void TForm1::escapePressed()
{
    if (m_running)
        btnCancelClick(this);
    else
        Button2->click();
}

// The window closes once the run has answered its cancel. A run that does
// not answer within a few seconds is stuck in native code or ignores the
// interrupt; the status line says so and closing again ends the program at
// once, with the module path written.
void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_running) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_context.detector.cancelOverdue()) {
        OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [this] { writeSettings(); });
        m_context.endAtOnce();
        return;
    }
    m_closeAfterRun = true;
    m_cancelled = true;
    m_context.detector.cancel();
}

void TForm1::Button2Click(QObject *)
{
    close();
}

void TForm1::SpeedButton1Click(QObject *)
{
    Memo2->forgetRecords();
    Memo2->clear();
}

void TForm1::TrackBar1Change(QObject *)
{
    const double value = TrackBar1->value() / 100.0;
    lblConfidence->setText(formatGeneral(value, m_context.locale));
    lblConfidence->adjustSize();
    m_context.detector.setThreshold(value);
}

void TForm1::version1Click(QObject *)
{
    m_context.prompts.showBox(
        {m_context.applicationTitle, QString::fromUtf8(version::windowVersion) + u'\n' + m_context.detector.pythonName()
                                         + QStringLiteral("\nModel: ") + QDir::toNativeSeparators(modelPath())});
}
