#include "app/Unit1.h"

#include "app/application.h"
#include "app/busypointer.h"
#include "app/droppedfile.h"
#include "app/formatting.h"
#include "app/greeting.h"
#include "app/modelbox.h"
#include "app/picturearea.h"
#include "app/placement.h"
#include "app/presentation.h"
#include "common/prompts.h"
#include "detection/detectiontext.h"
#include "detection/drawdetections.h"
#include "detection/numberformat.h"
#include "detection/resultexport.h"
#include "detectionrun/detectionrun.h"
#include "detectionrun/folderrun.h"
#include "picture/clipboardpicture.h"
#include "picture/folderpictures.h"
#include "picture/savepicture.h"
#include "scripthost/outputcapture.h"
#include "scripthost/scripthost.h"
#include "settings/filelocations.h"
#include "settings/modelsettings.h"
#include "settings/settingsfile.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace {

const QStringList acknowledgements{
    QStringLiteral("謝辞:"),
    QStringLiteral("  [Modules]"),
    QStringLiteral("  ScriptHost"),
    QStringLiteral("  Python & YOLO"),
    QStringLiteral("  [Upload]"),
    QStringLiteral("  Orvisk source"),
    QStringLiteral("  Orvisk releases"),
    QStringLiteral("  [Language]"),
    QStringLiteral("  C++20 & Qt 6"),
};

const QList<Prompts::NameFilter> modelFilters{
    {QStringLiteral("YOLO モデル (*.pt *.onnx *.torchscript)"), QStringLiteral("*.pt;*.onnx;*.torchscript")},
    {QStringLiteral("すべてのファイル (*)"), QStringLiteral("*")},
};
// The boxes as the picture area shows them, with their labels and log lines.
QList<MarkedBox> markedBoxes(const QList<TDetectionResult> &records, const QLocale &locale)
{
    QList<MarkedBox> boxes;
    boxes.reserve(records.size());
    for (qsizetype k = 0; k < records.size(); ++k) {
        const TDetectionResult &record = records.at(k);
        boxes.append({record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom,
                      detectionLabel(record, locale), detectionLogLine(int(k + 1), record, locale)});
    }
    return boxes;
}

} // namespace

TForm1::Context TForm1::Context::forProgram(ScriptHost &host, OutputCapture &capture, Prompts &prompts,
                                            const QString &title)
{
    const FileLocations files = fileLocations(ProgramPlace::of(QCoreApplication::applicationFilePath()));
    return Context{host,
                   capture,
                   prompts,
                   title,
                   QCoreApplication::applicationDirPath(),
                   files.settings,
                   [] { return QTime::currentTime(); },
                   QLocale::system(),
                   loadPicture,
                   files.startingSettings,
                   files.userModel};
}

TForm1::TForm1(const Context &context, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_pictures(context.decodePicture)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvisk"));
    setFont(designFont());
    createControls();
    createMenu();
    createPictureMenu();
    createFolderSteps();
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

void TForm1::createControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    Image1 = new PictureArea(m_client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(imageDesign);
    Image1->setToolTip(QStringLiteral("Image Space"));

    Memo1 = new QPlainTextEdit(m_client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(400, 112, 529, 369);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(detectionScript().join(u'\n'));
    Memo1->hide();

    Memo3 = new QPlainTextEdit(m_client);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setGeometry(400, 501, 267, 113);
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo3->hide();
    syncOutputMemo();

    Panel1 = new QFrame(m_client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, panelWidth, designClient.height());

    Memo2 = new QPlainTextEdit(Panel1);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(31, 41, 314, 288);
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setTabChangesFocus(true);
    Memo2->setUndoRedoEnabled(false); // a log is never undone; the history would grow with it
    Memo2->viewport()->installEventFilter(this);

    SpeedButton1 = new QToolButton(Panel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(270, 351, 60, 22);
    SpeedButton1->setText(QStringLiteral("Clear"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    TrackBar1 = new QSlider(Qt::Horizontal, Panel1);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(23, 396, 217, 45);
    TrackBar1->setRange(0, 100);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    TrackBar1->setValue(25);

    lblConfidence = new QLabel(QStringLiteral("lblConfidence"), Panel1);
    lblConfidence->setObjectName(QStringLiteral("lblConfidence"));
    lblConfidence->move(256, 400);
    lblConfidence->adjustSize();

    Button1 = new QPushButton(QStringLiteral("Picture"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(63, 456, 75, 25);

    btnDetect = new QPushButton(QStringLiteral("btnDetect"), Panel1);
    btnDetect->setObjectName(QStringLiteral("btnDetect"));
    btnDetect->setGeometry(158, 456, 75, 25);

    Button2 = new QPushButton(QStringLiteral("End"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(270, 456, 75, 25);

    Label1 = new QLabel(QStringLiteral("Module Path"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 504);
    Label1->adjustSize();

    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 539, 328, 23);

    Label3 = new QLabel(QStringLiteral("Model"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(8, 566);
    Label3->adjustSize();

    ComboBox1 = new ModelBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 586, 292, 23);
    ComboBox1->beforeList = [this] {
        m_model.recent = existingModels(m_model.recent, m_context.programFolder);
        showModel();
    };

    Button3 = new QToolButton(Panel1);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(306, 586, 30, 23);
    Button3->setText(QStringLiteral("..."));

    Label2 = new QLabel(acknowledgements.join(u'\n'), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each entry keeps a line of its own even where the face at hand is wider
    // than the one the label was measured with.
    int widest = 95;
    for (const QString &line : acknowledgements)
        widest = std::max(widest, Label2->fontMetrics().horizontalAdvance(line) + 2);
    Label2->setGeometry(23, 618, widest, std::max(135, Label2->heightForWidth(widest)));

    // Shown while a long run goes on, in the room between the log and Clear.
    lblStatus = new QLabel(Panel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(31, 331, 314, 18);
    lblStatus->hide();
    btnCancel = new QPushButton(QStringLiteral("中止"), Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(190, 350, 75, 24);
    btnCancel->hide();
    // Left of where 「中止」 comes up during a run, below the log.
    lblPosition = new QLabel(Panel1);
    lblPosition->setObjectName(QStringLiteral("lblPosition"));
    lblPosition->setGeometry(31, 353, 150, 18);
    lblPosition->hide();

    setTabOrder(btnDetect, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, ComboBox1);
    setTabOrder(ComboBox1, Button3);
    setTabOrder(Button3, Memo2);
    setTabOrder(Memo2, TrackBar1);
    Button1->setFocus();

    // The End button is the window's cancel button, and Escape cancels a run.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("cancel"));
    connect(escape, &QShortcut::activated, this, &TForm1::escapePressed);

    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(btnDetect, &QPushButton::clicked, &TForm1::btnDetectClick);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(btnCancel, &QPushButton::clicked, &TForm1::btnCancelClick);
    bind(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    bind(TrackBar1, &QSlider::valueChanged, &TForm1::TrackBar1Change);
    bind(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    bind(Button3, &QToolButton::clicked, &TForm1::Button3Click);
    bind(ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Select);
}

void TForm1::createMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu *menu = bar->addMenu(QStringLiteral("menu"));
    menu->setObjectName(QStringLiteral("menu"));
    file1 = menu->addAction(QStringLiteral("file"));
    file1->setObjectName(QStringLiteral("file1"));
    execute1 = menu->addAction(QStringLiteral("execute"));
    execute1->setObjectName(QStringLiteral("execute1"));
    // Also in the picture area's menu.
    saveResults1 = new QAction(QStringLiteral("結果を保存..."), Image1);
    saveResults1->setObjectName(QStringLiteral("saveResults1"));
    copyResults1 = new QAction(QStringLiteral("結果をコピー"), Image1);
    copyResults1->setObjectName(QStringLiteral("copyResults1"));
    menu->addAction(saveResults1);
    menu->addAction(copyResults1);
    folderRun1 = menu->addAction(QStringLiteral("フォルダーを一括検出..."));
    folderRun1->setObjectName(QStringLiteral("folderRun1"));
    QAction *N1 = menu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    QAction *end1 = menu->addAction(QStringLiteral("end"));
    end1->setObjectName(QStringLiteral("end1"));

    QMenu *help = bar->addMenu(QStringLiteral("help"));
    help->setObjectName(QStringLiteral("help"));
    QAction *version1 = help->addAction(QStringLiteral("version"));
    version1->setObjectName(QStringLiteral("version1"));

    // The menu items share the buttons' handlers; the sender is the item.
    bind(file1, &QAction::triggered, &TForm1::Button1Click);
    bind(execute1, &QAction::triggered, &TForm1::btnDetectClick);
    bind(end1, &QAction::triggered, &TForm1::Button2Click);
    bind(version1, &QAction::triggered, &TForm1::version1Click);
    bind(saveResults1, &QAction::triggered, &TForm1::saveResults1Click);
    bind(copyResults1, &QAction::triggered, &TForm1::copyResults1Click);
    bind(folderRun1, &QAction::triggered, &TForm1::folderRun1Click);
}

// The picture area's own menu, its entries enabled where they can act.
void TForm1::createPictureMenu()
{
    const auto add = [this](const QString &name, const QString &text) {
        auto *action = new QAction(text, Image1);
        action->setObjectName(name);
        Image1->addAction(action);
        return action;
    };
    savePicture1 = add(QStringLiteral("savePicture1"), QStringLiteral("画像を保存..."));
    copyPicture1 = add(QStringLiteral("copyPicture1"), QStringLiteral("画像をコピー"));
    actualSize1 = add(QStringLiteral("actualSize1"), QStringLiteral("実寸表示 (100%)"));
    fitToWindow1 = add(QStringLiteral("fitToWindow1"), QStringLiteral("ウィンドウに合わせる"));
    auto *N2 = new QAction(Image1);
    N2->setObjectName(QStringLiteral("N2"));
    N2->setSeparator(true);
    Image1->addAction(N2);
    Image1->addAction(saveResults1);
    Image1->addAction(copyResults1);
    // Only while the area has the focus: in the log and the text field,
    // Ctrl+C copies their text as before.
    copyPicture1->setShortcut(QKeySequence::Copy);
    copyPicture1->setShortcutContext(Qt::WidgetShortcut);

    bind(savePicture1, &QAction::triggered, &TForm1::savePicture1Click);
    bind(copyPicture1, &QAction::triggered, &TForm1::copyPicture1Click);
    connect(actualSize1, &QAction::triggered, Image1, &PictureArea::showActualSize);
    connect(fitToWindow1, &QAction::triggered, Image1, &PictureArea::showFitted);
    connect(Image1, &PictureArea::viewChanged, this, &TForm1::updateActions);
    connect(Image1, &PictureArea::boxDoubleClicked, this, &TForm1::selectRecordLine);
}

// Page Down and Page Up as file managers' viewers have them, Alt+Right and
// Alt+Left as browsers step back and forth. In the log, Page Down and Page
// Up still scroll it.
void TForm1::createFolderSteps()
{
    const auto add = [this](const QString &name, const QList<QKeySequence> &keys) {
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        addAction(action);
        return action;
    };
    nextPicture1 =
        add(QStringLiteral("nextPicture1"), {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::ALT | Qt::Key_Right)});
    previousPicture1 =
        add(QStringLiteral("previousPicture1"), {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::ALT | Qt::Key_Left)});
    bind(nextPicture1, &QAction::triggered, &TForm1::nextPicture1Click);
    bind(previousPicture1, &QAction::triggered, &TForm1::previousPicture1Click);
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
    btnDetect->setEnabled(!m_picturePath.isEmpty() && !m_running);
    nextPicture1->setEnabled(!m_picturePath.isEmpty() && !m_running);
    previousPicture1->setEnabled(!m_picturePath.isEmpty() && !m_running);
    for (QWidget *control :
         std::initializer_list<QWidget *>{Button1, TrackBar1, Edit1, SpeedButton1, ComboBox1, Button3})
        control->setEnabled(!m_running);
    file1->setEnabled(!m_running);
    execute1->setEnabled(!m_running);
    folderRun1->setEnabled(!m_running);
    const bool shown = !Image1->picture().image.isNull();
    savePicture1->setEnabled(shown);
    copyPicture1->setEnabled(shown);
    actualSize1->setEnabled(shown && (Image1->isFitted() || Image1->zoom().scale != 1));
    fitToWindow1->setEnabled(shown && !Image1->isFitted());
    const bool results = m_results && !m_running;
    saveResults1->setEnabled(results);
    copyResults1->setEnabled(results);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        layoutClient();
    if (Memo2 && watched == Memo2->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        logBlockClicked(
            Memo2->cursorForPosition(static_cast<QMouseEvent *>(event)->position().toPoint()).blockNumber());
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::layoutClient()
{
    const ClientLayout layout = clientLayout(m_client->size());
    Panel1->setGeometry(layout.panel);
    Image1->setGeometry(layout.picture);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredPosition(screen->geometry(), frameGeometry().size()));
}

void TForm1::AddLog(const QString &message)
{
    Memo2->appendPlainText(logLine(m_context.clock(), withLineFeeds(message), m_context.locale));
    // The caret goes below the new line, at its start, as after a typed line
    // break: the newest line is in view, scrolled to its beginning.
    QTextCursor cursor = Memo2->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    Memo2->setTextCursor(cursor);
    Memo2->ensureCursorVisible();
}

void TForm1::syncOutputMemo()
{
    Memo3->setPlainText(m_context.capture.lines().join(u'\n'));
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
    Edit1->setText(readModulePath(file, m_context.host.userSitePackages()));
    m_model = readModelSettings(file);
    showModel();
}

void TForm1::writeSettings()
{
    createFolderOf(m_context.settingsPath);
    editSettingsFile(m_context.settingsPath, [this](const QByteArray &content) {
        return withModelSettings(withModulePath(content, Edit1->text()), m_model);
    });
}

// The whole path can be read on hover even where the field is too narrow.
void TForm1::Edit1Change(QObject *)
{
    Edit1->setToolTip(Edit1->text());
}

QString TForm1::defaultModelPath() const
{
    return defaultModel(modelIn(m_context.programFolder), m_context.userModelPath);
}

QString TForm1::modelPath() const
{
    return modelInUse(m_model.path, m_context.programFolder, defaultModelPath());
}

void TForm1::showModel()
{
    ComboBox1->showModel(modelPath(), !m_model.path.isEmpty(), m_model.recent, [this](const QString &model) {
        return QDir::toNativeSeparators(modelInUse(model, m_context.programFolder, QString()));
    });
}

// A model chosen in the dialog, from the list or by a drop: the next run
// uses it, and it heads the list.
void TForm1::chooseModel(const QString &path)
{
    m_model = withModelChosen(m_model, path);
    showModel();
}

void TForm1::Button3Click(QObject *)
{
    const std::optional<QString> chosen =
        m_context.prompts.openModel({QStringLiteral("モデルを選択"), modelFilters, 1, modelPath()});
    if (chosen)
        chooseModel(*chosen);
}

void TForm1::ComboBox1Select(QObject *)
{
    const int index = ComboBox1->currentIndex();
    if (index >= 0)
        chooseModel(ComboBox1->modelAt(index));
}

void TForm1::Button1Click(QObject *)
{
    const std::optional<QString> chosen =
        m_context.prompts.openPicture({QStringLiteral("開く"), pictureFilters(), 1, m_picturePath});
    if (!chosen)
        return;
    acceptPicture(*chosen);
}

// The Picture command once a file was accepted, whether in its dialog or
// dropped on the window.
// A picture of the last folder run comes with its boxes, drawn again from
// the records on the file's pixels; a file changed since (another size) comes
// without them.
void TForm1::acceptPicture(const QString &path, const QStringList *folder)
{
    forgetResults();
    m_picturePath = path;
    updateActions();
    // Where the next step starts from, even when this picture fails to load.
    if (folder)
        showPosition(path, *folder);
    else
        showPosition(path, folderPictures(QFileInfo(path).absolutePath()));
    Picture picture = m_pictures.load(m_picturePath);
    const auto found = m_folderResults.constFind(QFileInfo(path).absoluteFilePath());
    const bool withBoxes =
        found != m_folderResults.constEnd() && picture.isRaster() && picture.image.size() == found->size;
    if (withBoxes)
        picture = DrawDetections(picture, found->records, m_context.locale);
    Image1->setPicture(picture);
    if (withBoxes) {
        Image1->setBoxes(markedBoxes(found->records, m_context.locale));
        m_results = std::make_unique<DetectionResults>(*found);
        updateActions();
    }
    m_shownPath = m_picturePath;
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
            OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [&] {
                if (isModelFile(file))
                    chooseModel(file);
                else
                    acceptPicture(file);
            });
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
    const Picture &picture = Image1->picture();
    if (!picture.image.isNull())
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
    const QString folder = QFileInfo(m_picturePath).absolutePath();
    const QStringList pictures = folderPictures(folder);
    const QString next = neighbourPicture(pictures, QFileInfo(m_picturePath).absoluteFilePath(), step);
    if (!next.isEmpty())
        acceptPicture(next, &pictures);
}

void TForm1::saveResults1Click(QObject *)
{
    if (!m_results)
        return;
    const std::optional<QString> chosen = m_context.prompts.saveResults(
        {QStringLiteral("名前を付けて保存"), savedResultsFilters(), 1, detectedResultsName(m_results->picture)});
    if (!chosen)
        return;
    saveResults(*m_results, *chosen);
}

void TForm1::copyResults1Click(QObject *)
{
    if (m_results)
        QGuiApplication::clipboard()->setText(resultsTable(*m_results));
}

void TForm1::forgetResults()
{
    m_results.reset();
    m_recordLines.clear();
}

// Where each record's line lies in the log, so that a click on it finds the box.
void TForm1::logRecord(qsizetype, const QString &line)
{
    const int first = Memo2->document()->isEmpty() ? 0 : Memo2->blockCount();
    AddLog(line);
    m_recordLines.append({first, Memo2->blockCount() - first});
}

// A record line of the last run outlines its box; any other line, none.
void TForm1::logBlockClicked(int block)
{
    qsizetype found = -1;
    for (qsizetype k = 0; k < m_recordLines.size() && found < 0; ++k) {
        if (block >= m_recordLines[k].first && block < m_recordLines[k].first + m_recordLines[k].second)
            found = k;
    }
    if (found < Image1->boxes().size())
        Image1->highlight(found);
}

void TForm1::selectRecordLine(qsizetype index)
{
    if (index < 0 || index >= m_recordLines.size())
        return;
    const auto [first, count] = m_recordLines.at(index);
    QTextCursor cursor(Memo2->document()->findBlockByNumber(first));
    const QTextBlock last = Memo2->document()->findBlockByNumber(first + count - 1);
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    Memo2->setTextCursor(cursor);
    Memo2->ensureCursorVisible();
    Image1->highlight(index);
}

void TForm1::btnDetectClick(QObject *)
{
    if (pictureMissing(m_picturePath)) {
        m_context.prompts.showBox({m_context.applicationTitle, QStringLiteral("まず画像を選択してください")});
        return;
    }
    const bool chosen = !m_model.path.isEmpty();
    // The default may be missing: the detection package downloads it.
    const QString model = chosen ? modelPath() : modelToUse(modelIn(m_context.programFolder), m_context.userModelPath);
    if (const std::optional<QString> missing = missingModel(model, chosen)) {
        AddLog(*missing);
        m_context.prompts.showBox({m_context.applicationTitle, *missing});
        return;
    }
    BusyPointer busy;
    m_running = true;
    forgetResults();
    updateActions();
    const DetectionOutcome outcome =
        runDetection({Memo1->toPlainText().split(u'\n'), m_picturePath, Edit1->text(), model, m_context.locale, chosen,
                      TrackBar1->value() / 100.0},
                     m_context.host, m_context.capture, m_pictures,
                     {[this](const QString &message) { AddLog(message); }, [this] { paintNow(); },
                      [this](qsizetype index, const QString &line) { logRecord(index, line); },
                      [this](const QString &status) { showStatus(status); }});
    if (outcome.picture) {
        Image1->setPicture(*outcome.picture, PictureArea::View::Kept);
        m_shownPath = m_picturePath;
    }
    if (outcome.results) {
        Image1->setBoxes(markedBoxes(outcome.results->records, m_context.locale));
        m_results = std::make_unique<DetectionResults>(*outcome.results);
        const auto kept = m_folderResults.find(m_results->picture);
        if (kept != m_folderResults.end())
            *kept = *m_results;
    } else {
        m_recordLines.clear(); // no box to point at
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
    finishRun();
}

void TForm1::finishRun()
{
    // Input that came in while the script ended reaches the controls while
    // they are still disabled: no click of the run's time acts after it.
    QCoreApplication::processEvents();
    m_running = false;
    m_cancelled = false;
    updateActions();
    syncOutputMemo();
    if (std::exchange(m_closeAfterRun, false))
        close();
}

void TForm1::folderRun1Click(QObject *)
{
    if (m_running)
        return;
    const QString last = m_picturePath.isEmpty() ? QString() : QFileInfo(m_picturePath).absolutePath();
    const std::optional<QString> folder =
        m_context.prompts.chooseFolder({QStringLiteral("画像のフォルダーを選択"), last});
    if (!folder)
        return;
    const std::optional<QString> output = m_context.prompts.chooseFolder(
        {QStringLiteral("出力先のフォルダーを選択"), defaultOutputFolder(*folder), true});
    if (!output)
        return;
    const auto refuse = [this](const QString &message) {
        AddLog(message);
        m_context.prompts.showBox({m_context.applicationTitle, message});
    };
    const QStringList pictures = folderPictures(*folder);
    if (const std::optional<QString> refusal = folderRunRefusal(*folder, pictures, *output)) {
        refuse(*refusal);
        return;
    }
    const bool chosen = !m_model.path.isEmpty();
    const QString model = chosen ? modelPath() : modelToUse(modelIn(m_context.programFolder), m_context.userModelPath);
    if (const std::optional<QString> missing = missingModel(model, chosen)) {
        refuse(*missing);
        return;
    }

    BusyPointer busy;
    m_running = true;
    m_cancelled = false;
    forgetResults();
    m_folderResults.clear();
    updateActions();
    paintNow();
    const FolderOutcome outcome =
        runFolder({{Memo1->toPlainText().split(u'\n'), QString(), Edit1->text(), model, m_context.locale, chosen,
                    TrackBar1->value() / 100.0},
                   pictures,
                   QDir(*output).absolutePath()},
                  m_context.host, m_context.capture, m_pictures,
                  {[this](const QString &message) { AddLog(message); },
                   [this](const QString &status) { showStatus(status); }, [this] { return m_cancelled; }});
    for (const DetectionResults &results : outcome.results)
        m_folderResults.insert(results.picture, results);
    if (outcome.lastPicture) {
        m_picturePath = outcome.lastPath;
        Image1->setPicture(*outcome.lastPicture);
        m_shownPath = m_picturePath;
        const DetectionResults &last = outcome.results.constLast();
        Image1->setBoxes(markedBoxes(last.records, m_context.locale));
        m_results = std::make_unique<DetectionResults>(last);
        showPosition(m_picturePath, pictures);
        QDir::setCurrent(m_context.programFolder);
    }
    if (outcome.failure) {
        busy.end();
        m_context.prompts.showBox(
            {m_context.applicationTitle, QStringLiteral("一括検出中にエラーが発生しました: ") + *outcome.failure});
    }
    finishRun();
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
    m_context.host.cancel();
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
    if (m_context.host.cancelOverdue()) {
        OrviskApplication::guarded(m_context.prompts, m_context.applicationTitle, [this] { writeSettings(); });
        m_context.endAtOnce();
        return;
    }
    m_closeAfterRun = true;
    m_cancelled = true;
    m_context.host.cancel();
}

void TForm1::Button2Click(QObject *)
{
    close();
}

void TForm1::SpeedButton1Click(QObject *)
{
    m_recordLines.clear();
    Memo2->clear();
}

void TForm1::TrackBar1Change(QObject *)
{
    const double value = TrackBar1->value() / 100.0;
    lblConfidence->setText(formatGeneral(value, m_context.locale));
    lblConfidence->adjustSize();
    m_context.host.setVariable(ScriptHost::Variable::Threshold, value);
}

void TForm1::version1Click(QObject *)
{
    // The window's own text, kept as its users know it; the version record's
    // file version (version.h) identifies the build and differs from it.
    m_context.prompts.showBox(
        {m_context.applicationTitle, QStringLiteral("version 1.0.2\n") + m_context.host.pythonName()
                                         + QStringLiteral("\nModel: ") + QDir::toNativeSeparators(modelPath())});
}
