#include "app/Unit1.h"

#include "app/application.h"
#include "app/droppedfile.h"
#include "app/formatting.h"
#include "app/greeting.h"
#include "app/logmemo.h"
#include "app/modelbox.h"
#include "app/picturearea.h"
#include "app/placement.h"
#include "app/presentation.h"
#include "app/pythonbox.h"
#include "app/pythonrow.h"
#include "app/version.h"
#include "common/failure.h"
#include "common/prompts.h"
#include "detection/numberformat.h"
#include "detectionrun/detector.h"
#include "detectionrun/folderrun.h"
#include "picture/folderpictures.h"
#include "settings/filelocations.h"
#include "settings/pythonsettings.h"
#include "settings/settingsfile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <utility>

TForm1::TForm1(const Context &context, QWidget *parent) : QMainWindow(parent), m_context(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(windowCaption(QString(), QString()));
    setFont(designFont());
    setupControls(this);
    m_shown.emplace(*Image1, *Memo2, m_context.detector.pictures(), m_context.locale);
    m_run.emplace(m_context.detector, *lblStatus, *btnCancel, m_context.runClock);
    m_python = std::make_unique<PythonRow>(
        *ComboBox2, m_context.prompts, m_context.applicationTitle,
        PythonRow::Places{m_context.environment, m_context.startFolder, m_context.userVenv, m_context.programFolder},
        PythonRow::Hooks{[this](const QString &message) { AddLog(message); },
                         [this](const QString &status) { m_run->showStatus(status); }, [this] { updateActions(); },
                         [this] { guarded([this] { restartNow(); }); }});
    bindControls();
    syncOutputMemo();
    updateActions();
    setAcceptDrops(true);
    resize(designClient.width(), designClient.height() + menuBar()->sizeHint().height());
    guarded([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    guarded([this] { FormDestroy(this); });
}

// The menu items share the buttons' handlers; the sender is the item.
void TForm1::bindControls()
{
    m_run->changed = [this] {
        updateActions();
        syncOutputMemo();
    };
    m_run->closeWindow = [this] { close(); };
    m_shown->guarded = [this](const std::function<void()> &call) { guarded(call); };
    m_shown->changed = [this] { updateActions(); };
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(btnDetect, &QPushButton::clicked, &TForm1::btnDetectClick);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(btnCancel, &QPushButton::clicked, [this] {
        if (!m_python->cancelCreation())
            m_run->cancel();
    });
    bind(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    bind(TrackBar1, &QSlider::valueChanged, &TForm1::TrackBar1Change);
    bind(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    bind(Button3, &QToolButton::clicked, &TForm1::Button3Click);
    bind(ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Select);
    bind(ComboBox2, &PythonBox::taken, &TForm1::ComboBox2Select);
    bind(Button4, &QToolButton::clicked, &TForm1::Button4Click);
    bind(createEnvironment1, &QAction::triggered, &TForm1::createEnvironment1Click);
    bind(file1, &QAction::triggered, &TForm1::Button1Click);
    bind(execute1, &QAction::triggered, &TForm1::btnDetectClick);
    bind(end1, &QAction::triggered, &TForm1::Button2Click);
    bind(version1, &QAction::triggered, &TForm1::version1Click);
    bind(saveResults1, &QAction::triggered, [this] { m_shown->saveResults(m_context.prompts); });
    bind(copyResults1, &QAction::triggered, [this] { m_shown->copyResults(); });
    bind(folderRun1, &QAction::triggered, &TForm1::folderRun1Click);
    bind(savePicture1, &QAction::triggered, [this] { m_shown->save(m_context.prompts); });
    bind(copyPicture1, &QAction::triggered, [this] { m_shown->copy(); });
    bind(nextPicture1, &QAction::triggered, [this] { stepThroughFolder(1); });
    bind(previousPicture1, &QAction::triggered, [this] { stepThroughFolder(-1); });
    connect(actualSize1, &QAction::triggered, Image1, &PictureArea::showActualSize);
    connect(fitToWindow1, &QAction::triggered, Image1, &PictureArea::showFitted);
    connect(Image1, &PictureArea::viewChanged, this, &TForm1::updateActions);
    connect(Image1, &PictureArea::detailWanted, this, [this] { m_shown->detailWanted(); });
    connect(Image1, &PictureArea::boxDoubleClicked, this,
            [this](qsizetype index) { m_shown->boxDoubleClicked(index); });
    connect(Memo2, &LogMemo::recordClicked, this, [this](qsizetype index) { m_shown->recordLineClicked(index); });
}

// Every command's enabled state, from the window's state. Detect is usable
// once a picture was accepted, even one that failed to load; the menu item
// "execute" stays enabled and says what is missing. While a run goes on,
// whatever could start another or change what it reads is disabled (the
// model too, which it uses), so a click there does nothing, then or later.
// While a detection environment is made, only the runs wait for it.
// The picture menu's entries are enabled where they can act; the results'
// once a run has given them for the picture shown.
void TForm1::updateActions()
{
    const bool creating = m_python->creating();
    for (QAction *step : {nextPicture1, previousPicture1})
        step->setEnabled(!m_picturePath.isEmpty() && !m_run->running());
    btnDetect->setEnabled(!m_picturePath.isEmpty() && !m_run->running() && !creating);
    for (QWidget *control : std::initializer_list<QWidget *>{Button1, TrackBar1, Edit1, SpeedButton1, ComboBox1,
                                                             Button3, ComboBox2, Button4})
        control->setEnabled(!m_run->running());
    file1->setEnabled(!m_run->running());
    for (QAction *command : {execute1, folderRun1})
        command->setEnabled(!m_run->running() && !creating);
    createEnvironment1->setEnabled(!m_run->running() && !creating);
    const bool shown = !Image1->picture().image.isNull();
    savePicture1->setEnabled(shown);
    copyPicture1->setEnabled(shown);
    actualSize1->setEnabled(shown && (Image1->isFitted() || Image1->zoom().scale != 1));
    fitToWindow1->setEnabled(shown && !Image1->isFitted());
    for (QAction *results : {saveResults1, copyResults1})
        results->setEnabled(m_shown->hasResults() && !m_run->running());
}

// The first time, on the screen it opens on: whole within the room that
// panels leave, centred. Where the platform does not tell the frame before
// the window is mapped, a title bar as the style draws one is allowed for.
void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(m_placed, true))
        return;
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (margins.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        margins =
            QMargins(border, border + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), border, border);
    }
    const QRect place = firstWindowPlace(size(), margins, shownOn->availableGeometry());
    resize(place.size());
    move(place.topLeft() - QPoint(margins.left(), margins.top()));
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    const RunControl::Escape meant = m_run->escape();
    if (meant == RunControl::Escape::CancelRun || m_python->cancelCreation())
        return;
    if (meant == RunControl::Escape::CloseWindow)
        Button2->click();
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
    for (const QString &note : std::as_const(m_context.startNotes))
        AddLog(note);
    const QString file = settingsToRead(m_context.settingsPath, m_context.startingSettingsPath);
    Edit1->setText(readModulePath(file, m_context.detector.userSitePackages()));
    ModelChoice model(m_context.programFolder, m_context.userModelPath);
    model.settings = readModelSettings(file);
    ComboBox1->setChoice(model);
    m_pictureFolder = readPictureFolder(file);
    m_python->setUp(readPythonEnvironment(file), m_context.detector.pythonName());
    if (!m_context.reopenPicture.isEmpty())
        acceptPicture(m_context.reopenPicture);
}

void TForm1::FormDestroy(QObject *)
{
    writeSettings();
}

void TForm1::writeSettings()
{
    createFolderOf(m_context.settingsPath);
    editSettingsFile(m_context.settingsPath, [this](const QByteArray &content) {
        return withPictureFolder(withPythonEnvironment(withModelSettings(withModulePath(content, Edit1->text()),
                                                                         ComboBox1->choice().settings),
                                                       m_python->setting()),
                                 m_pictureFolder);
    });
}

void TForm1::restartNow()
{
    writeSettings();
    if (!m_context.restart(m_picturePath)) {
        refuse(QStringLiteral("Orvisk を再起動できませんでした。選んだ Python 環境は次の起動から使います"));
        return;
    }
    close();
}

// The whole path can be read on hover even where the field is too narrow.
void TForm1::Edit1Change(QObject *)
{
    Edit1->setToolTip(Edit1->text());
}

void TForm1::Button3Click(QObject *)
{
    if (const std::optional<QString> chosen =
            m_context.prompts.openModel({QStringLiteral("モデルを選択"), modelFilters(), 1, modelPath()})) {
        ComboBox1->choose(*chosen);
        warmUp();
    }
}

void TForm1::ComboBox1Select(QObject *)
{
    ComboBox1->chooseListed(ComboBox1->currentIndex());
    warmUp();
}

// Once a picture is shown and nothing runs, the detection package and the
// model are loaded ahead, so that Detect costs only the prediction.
void TForm1::warmUp()
{
    if (m_picturePath.isEmpty() || m_run->running() || Image1->picture().image.isNull())
        return;
    const QString model = ComboBox1->choice().pathForRun();
    if (!missingModel(model, ComboBox1->choice().chosen()))
        m_context.detector.warmUp(runRequest(m_picturePath, model));
}

void TForm1::ComboBox2Select(QObject *)
{
    m_python->choose(ComboBox2->takenSetting());
}

void TForm1::Button4Click(QObject *)
{
    m_python->chooseInDialog();
}

void TForm1::createEnvironment1Click(QObject *)
{
    if (!m_run->running())
        m_python->create();
}

bool TForm1::modelFound()
{
    const ModelChoice &choice = ComboBox1->choice();
    if (const std::optional<QString> missing = missingModel(choice.path(), choice.chosen())) {
        refuse(*missing);
        return false;
    }
    return true;
}

// A command that cannot start says why, in the log and in a box.
void TForm1::refuse(const QString &message)
{
    AddLog(message);
    m_context.prompts.showBox({m_context.applicationTitle, message});
}

// What a run reads from the window.
DetectionRequest TForm1::runRequest(const QString &picture, const QString &model) const
{
    const double threshold = TrackBar1->value() / 100.0;
    return {Memo1->toPlainText().split(u'\n'),
            picture,
            Edit1->text(),
            model,
            m_context.locale,
            ComboBox1->choice().chosen(),
            threshold,
            m_python->packageFinder()};
}

void TForm1::Button1Click(QObject *)
{
    if (const std::optional<QString> chosen =
            m_context.prompts.openPicture({QStringLiteral("開く"), pictureFilters(), 1, pictureDialogStart()}))
        acceptPicture(*chosen);
}

QString TForm1::pictureDialogStart() const
{
    if (!m_picturePath.isEmpty())
        return m_picturePath;
    if (!m_pictureFolder.isEmpty() && QFileInfo(m_pictureFolder).isDir())
        return m_pictureFolder;
    return m_context.picturesFolder.isEmpty() ? QDir::homePath() : m_context.picturesFolder;
}

// The Picture command once a file was accepted, whether in its dialog, by a
// step through its folder or dropped on the window. The picture is decoded
// off the window's thread and the command ends when it has come: shown, or
// its failure in the default error box, the area keeping its picture. A
// picture of the last folder run comes with its boxes, drawn again from the
// records on the file's pixels; a file changed since (another size) comes
// without them. Its neighbours in the folder are decoded next, for a step.
void TForm1::acceptPicture(const QString &path, const QStringList *folder)
{
    m_shown->forgetResults();
    m_picturePath = path;
    m_pictureFolder = QFileInfo(path).absolutePath();
    updateActions();
    const QStringList pictures = folder ? *folder : folderPictures(QFileInfo(path).absolutePath());
    // Where the next step starts from, even when this picture fails to load.
    showPosition(path, pictures);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList beside{neighbourPicture(pictures, absolute, -1), neighbourPicture(pictures, absolute, 1)};
    const auto ahead = [this, path, beside] { m_context.detector.pictures().ahead(path, beside, Image1->screen()); };
    m_shown->show(
        path,
        [this, ahead] {
            showCaption();
            updateActions();
            // The dialog may have moved the process's current folder to the
            // picture's; the script finds what it names by a relative path,
            // and the package the weights it downloads, in the program's
            // folder again.
            QDir::setCurrent(m_context.programFolder);
            warmUp();
            ahead();
        },
        [this, ahead](const QString &message) {
            ahead();
            guarded([&] { throw Failure(message); });
        });
}

void TForm1::showPosition(const QString &path, const QStringList &folder)
{
    lblPosition->setText(folderPosition(folder, path));
    lblPosition->setVisible(!lblPosition->text().isEmpty());
}

void TForm1::showCaption()
{
    setWindowTitle(windowCaption(m_shown->path(), lblPosition->text()));
}

void TForm1::openPicture(const QString &path)
{
    guarded([&] { acceptPicture(path); });
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_run->running() && droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    if (!m_run->running())
        takeDroppedFile(event, this, [this](const QString &file) {
            if (m_run->running()) // a run began before the drop was taken
                return;
            guarded([&] {
                if (!isModelFile(file)) {
                    acceptPicture(file);
                    return;
                }
                ComboBox1->choose(file);
                warmUp();
            });
        });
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

void TForm1::btnDetectClick(QObject *)
{
    if (pictureMissing(m_picturePath)) {
        m_context.prompts.showBox({m_context.applicationTitle, QStringLiteral("まず画像を選択してください")});
        return;
    }
    if (!modelFound())
        return;
    m_shown->forgetResults();
    m_run->begin();
    const QString picture = m_picturePath;
    m_context.detector.detect(
        runRequest(picture, ComboBox1->choice().pathForRun()),
        {[this](const QString &message) { AddLog(message); },
         {},
         [this](qsizetype, const QString &line) {
             Memo2->appendRecord(logLine(m_context.clock(), withLineFeeds(line), m_context.locale));
         },
         [this](const QString &status) { m_run->showStatus(status); }},
        [this, picture](const DetectionOutcome &outcome) {
            guarded([&] {
                const RunControl::Ending ending(*m_run);
                if (outcome.escaped)
                    throw Failure(*outcome.escaped);
                m_shown->showRun(picture, outcome);
                if (outcome.failure) {
                    m_run->endBusyPointer();
                    showRunFailure(QStringLiteral("検出中にエラーが発生しました: "), *outcome.failure);
                }
            });
        });
}

void TForm1::showRunFailure(const QString &prefix, const QString &failure)
{
    Prompts::Box box{m_context.applicationTitle, prefix + failure};
    if (m_python->offersCreation(failure))
        box.action = QStringLiteral("検出用の Python 環境を作成...");
    // Once the run's end has put its status line away, so that it leaves the
    // creation's alone.
    if (m_context.prompts.showBox(box))
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { m_python->create(); }); }, Qt::QueuedConnection);
}

void TForm1::folderRun1Click(QObject *)
{
    if (m_run->running())
        return;
    // Whatever refuses the run does so before the output is touched.
    if (!modelFound())
        return;
    const QString last = m_picturePath.isEmpty() ? QString() : QFileInfo(m_picturePath).absolutePath();
    const std::optional<FolderChoice> choice = chooseFolderRun(m_context.prompts, last);
    if (!choice)
        return;
    if (choice->refusal) {
        refuse(*choice->refusal);
        return;
    }
    if (!mayReplaceOutputFiles(m_context.prompts, m_context.applicationTitle, *choice))
        return;
    if (const std::optional<QString> refusal = prepareOutputFolder(*choice)) {
        refuse(*refusal);
        return;
    }

    m_shown->forgetResults();
    m_run->begin();
    m_shown->forgetFolderRun();
    m_context.detector.runFolder(
        {runRequest(QString(), ComboBox1->choice().pathForRun()), choice->pictures, choice->output},
        {[this](const QString &message) { AddLog(message); },
         [this](const QString &status) { m_run->showStatus(status); },
         {}},
        [this, pictures = choice->pictures](const FolderOutcome &outcome) {
            guarded([&] {
                const RunControl::Ending ending(*m_run);
                if (m_shown->showFolderRun(outcome)) {
                    m_picturePath = outcome.lastPath;
                    showPosition(m_picturePath, pictures);
                    showCaption();
                    QDir::setCurrent(m_context.programFolder); // as the Picture command leaves it
                }
                if (outcome.failure) {
                    m_run->endBusyPointer();
                    showRunFailure(QStringLiteral("一括検出中にエラーが発生しました: "), *outcome.failure);
                }
            });
        });
}

// Closing again while a run does not answer its cancel ends the program at
// once, with the module path written.
void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_run->holdClose([this] {
            guarded([this] { writeSettings(); });
            m_context.endAtOnce();
        }))
        QMainWindow::closeEvent(event);
    else
        event->ignore();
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
}

void TForm1::version1Click(QObject *)
{
    m_context.prompts.showBox({m_context.applicationTitle, QString::fromUtf8(version::windowVersion) + u'\n'
                                                               + m_python->versionLine(m_context.detector.pythonName())
                                                               + QStringLiteral("\nModel: ")
                                                               + QDir::toNativeSeparators(modelPath())});
}
