/*
 * Builds the main window's widgets and menus and keeps the panel fitted to the window.
 * setupControls() runs its steps in a fixed order, since later ones use pointers that earlier ones
 * have filled: the client area and picture first, then the panel, then the menus. Afterwards
 * ClientArea's resize event shares the space between the scrolling panel and the picture, and the
 * panel's own resize event passes spare height to the log. Nothing is connected to a handler here.
 */
#include "app/form1controls.h"

#include "app/greeting.h"
#include "app/logmemo.h"
#include "app/modelbox.h"
#include "app/picturearea.h"
#include "app/placement.h"
#include "app/pythonbox.h"
#include "detectionrun/detectionrun.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

// Returns the control with its own type, so that making, naming and assigning it fit in one
// expression.
template <typename Control>
Control *named(Control *control, const char *name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

template <typename Control>
Control *placed(Control *control, const char *name, const QRect &place)
{
    named(control, name)->setGeometry(place);
    return control;
}

QLabel *label(const QString &text, QWidget *parent, const char *name, const QPoint &place)
{
    auto *created = named(new QLabel(text, parent), name);
    created->move(place);
    // Sized from the text and the font in use, so only the position comes from the design.
    created->adjustSize();
    return created;
}

// `Memo` is given only for a subclass, as createPanel() does with LogMemo.
template <typename Memo = QPlainTextEdit>
Memo *memo(QWidget *parent, const char *name, const QRect &place)
{
    auto *created = placed(new Memo(parent), name, place);
    created->setLineWrapMode(QPlainTextEdit::NoWrap);
    return created;
}

// The panel: the log takes what it gains beyond its design height, the rows
// below the log keep their distance from its bottom.
class PanelFrame : public QFrame
{
public:
    using QFrame::QFrame;

    // The controls are where the design places them; `log` grows.
    void keepDesignPlaces(QWidget *log)
    {
        m_log = log;
        m_logSize = log->size();
        // Only direct children: the log's viewport and scroll bars are nested in it and must not
        // move with the rows. Hidden controls are found too, while one created after this call
        // would stay put when the panel grows.
        for (QWidget *control : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            m_places.append({control, control->pos()});
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        // Applied to the design places each time, not to the last ones, so repeated resizes do not
        // add up: with a growth of 100 a control designed at y = 500 stands at 600, and at 500
        // again once the growth is 0.
        const int growth = panelGrowth(height());
        for (const auto &[control, place] : std::as_const(m_places)) {
            if (control != m_log)
                control->move(place + QPoint(0, growth));
        }
        if (m_log)
            m_log->resize(m_logSize + QSize(0, growth));
    }

private:
    QList<std::pair<QPointer<QWidget>, QPoint>> m_places;
    QWidget *m_log = nullptr;
    QSize m_logSize;
};

// The client area lays its two moving parts out whenever its size changes.
class ClientArea : public QWidget
{
public:
    using QWidget::QWidget;

    QWidget *panel = nullptr;
    QWidget *picture = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A resize can come before setupControls() has set both parts; they are then left as
        // placed.
        if (!panel || !picture)
            return;
        const ClientLayout layout = clientLayout(size());
        panel->setGeometry(layout.panel);
        picture->setGeometry(layout.picture);
    }
};

} // namespace

void Form1Controls::setupControls(QMainWindow *form)
{
    auto *area = named(new ClientArea(form), "client");
    client = area;
    // The form takes ownership of the client area, and through it of the widgets made inside.
    form->setCentralWidget(client);

    Image1 = placed(new PictureArea(client), "Image1", imageDesign);
    Image1->setToolTip(QStringLiteral("Image Space"));

    Memo1 = memo(client, "Memo1", design::scriptMemo);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(detectionScript().join(u'\n'));
    Memo1->hide();

    Memo3 = memo(client, "Memo3", design::outputMemo);
    Memo3->hide();

    // createPanel() fills panelScroll, so `area` gets it only afterwards. createMenu() must come
    // before createPictureMenu(), which puts saveResults1 and copyResults1 into the picture's menu
    // and would otherwise add null actions.
    createPanel();
    area->panel = panelScroll;
    area->picture = Image1;
    createMenu(form);
    createPictureMenu();
    createFolderSteps(form);

    // Each call puts its second widget right after its first, so the pairs link up into one chain
    // in this order, and all of these widgets must exist by now.
    QWidget::setTabOrder(btnDetect, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Edit1);
    QWidget::setTabOrder(Edit1, ComboBox1);
    QWidget::setTabOrder(ComboBox1, Button3);
    QWidget::setTabOrder(Button3, ComboBox2);
    QWidget::setTabOrder(ComboBox2, Button4);
    QWidget::setTabOrder(Button4, Memo2);
    QWidget::setTabOrder(Memo2, TrackBar1);
    // The focus starts on the chain's second control, not on btnDetect.
    Button1->setFocus();
}

void Form1Controls::createPanel()
{
    // On a screen too low for the panel, it scrolls.
    panelScroll = placed(new QScrollArea(client), "panelScroll", QRect(0, 0, panelWidth, designClient.height()));
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setFocusPolicy(Qt::NoFocus);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area gives the panel its viewport's size, but not less than the minimum height
    // set below. A higher window thus lengthens the log, and a lower one brings the scroll bar.
    panelScroll->setWidgetResizable(true);
    auto *panel = new PanelFrame;
    Panel1 = named(panel, "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setMinimumHeight(designClient.height());
    Panel1->resize(panelWidth, designClient.height());

    Memo2 = memo<LogMemo>(Panel1, "Memo2", design::log);
    Memo2->setReadOnly(true);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setTabChangesFocus(true);
    Memo2->setUndoRedoEnabled(false); // a log is never undone; the history would grow with it

    SpeedButton1 = placed(new QToolButton(Panel1), "SpeedButton1", design::clear);
    SpeedButton1->setText(QStringLiteral("Clear"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    TrackBar1 = placed(new QSlider(Qt::Horizontal, Panel1), "TrackBar1", design::slider);
    TrackBar1->setRange(0, 100);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    // Set before a handler can be connected, so the change reaches none: lblConfidence shows its
    // own name until its text is set elsewhere.
    TrackBar1->setValue(25);

    lblConfidence = label(QStringLiteral("lblConfidence"), Panel1, "lblConfidence", design::confidence);
    Button1 = placed(new QPushButton(QStringLiteral("Picture"), Panel1), "Button1", design::picture);
    btnDetect = placed(new QPushButton(QStringLiteral("btnDetect"), Panel1), "btnDetect", design::detect);
    Button2 = placed(new QPushButton(QStringLiteral("End"), Panel1), "Button2", design::end);

    Label1 = label(QStringLiteral("Module Path"), Panel1, "Label1", design::modulePathLabel);
    Edit1 = placed(new QLineEdit(Panel1), "Edit1", design::modulePath);
    Label3 = label(QStringLiteral("Model"), Panel1, "Label3", design::modelLabel);
    ComboBox1 = placed(new ModelBox(Panel1), "ComboBox1", design::model);
    Button3 = placed(new QToolButton(Panel1), "Button3", design::chooseModel);
    Button3->setText(QStringLiteral("..."));
    Label4 = label(QStringLiteral("Python"), Panel1, "Label4", design::pythonLabel);
    ComboBox2 = placed(new PythonBox(Panel1), "ComboBox2", design::python);
    Button4 = placed(new QToolButton(Panel1), "Button4", design::choosePython);
    Button4->setText(QStringLiteral("..."));

    QStringList thanks;
    // Without a length, fromUtf16() reads up to the terminating zero, which the string literals
    // carry.
    for (const char16_t *line : acknowledgements)
        thanks << QString::fromUtf16(line);
    Label2 = named(new QLabel(thanks.join(u'\n'), Panel1), "Label2");
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each entry keeps a line of its own even where the face at hand is wider
    // than the one the label was measured with.
    int widest = design::acknowledgements.width();
    // With a design width of 200, a line of 230 makes the label 232 wide; when every line fits, it
    // stays at 200. The height is then asked for at that final width.
    for (const QString &line : std::as_const(thanks))
        widest = std::max(widest, Label2->fontMetrics().horizontalAdvance(line) + 2);
    Label2->setGeometry(design::acknowledgements.left(), design::acknowledgements.top(), widest,
                        std::max(design::acknowledgements.height(), Label2->heightForWidth(widest)));

    lblStatus = placed(new QLabel(Panel1), "lblStatus", design::status);
    lblStatus->hide();
    btnCancel = placed(new QPushButton(QStringLiteral("中止"), Panel1), "btnCancel", design::cancel);
    btnCancel->hide();
    lblPosition = placed(new QLabel(Panel1), "lblPosition", design::position);
    lblPosition->hide();

    // After the last control is made and before setWidget(), which may resize the panel: the
    // places recorded have to be the design's.
    panel->keepDesignPlaces(Memo2);
    panelScroll->setWidget(Panel1);
}

void Form1Controls::createMenu(QMainWindow *form)
{
    QMenuBar *bar = named(form->menuBar(), "MainMenu1");
    QMenu *menu = named(bar->addMenu(QStringLiteral("menu")), "menu");
    file1 = named(menu->addAction(QStringLiteral("file")), "file1");
    execute1 = named(menu->addAction(QStringLiteral("execute")), "execute1");
    // Also in the picture area's menu.
    saveResults1 = named(new QAction(QStringLiteral("結果を保存..."), Image1), "saveResults1");
    copyResults1 = named(new QAction(QStringLiteral("結果をコピー"), Image1), "copyResults1");
    // One QAction serves both menus, so its enabled state and its connections hold in both. Image1
    // is its parent and has to exist already.
    menu->addAction(saveResults1);
    menu->addAction(copyResults1);
    folderRun1 = named(menu->addAction(QStringLiteral("フォルダーを一括検出...")), "folderRun1");
    createEnvironment1 = named(menu->addAction(QStringLiteral("検出用の Python 環境を作成...")), "createEnvironment1");
    named(menu->addSeparator(), "N1");
    end1 = named(menu->addAction(QStringLiteral("end")), "end1");

    QMenu *help = named(bar->addMenu(QStringLiteral("help")), "help");
    version1 = named(help->addAction(QStringLiteral("version")), "version1");
}

// The picture area's own menu.
void Form1Controls::createPictureMenu()
{
    // The order of the calls is the order of the entries, as PictureArea builds its menu from
    // actions().
    const auto add = [this](const char *name, const QString &text) {
        auto *action = named(new QAction(text, Image1), name);
        Image1->addAction(action);
        return action;
    };
    savePicture1 = add("savePicture1", QStringLiteral("画像を保存..."));
    copyPicture1 = add("copyPicture1", QStringLiteral("画像をコピー"));
    actualSize1 = add("actualSize1", QStringLiteral("実寸表示 (100%)"));
    fitToWindow1 = add("fitToWindow1", QStringLiteral("ウィンドウに合わせる"));
    add("N2", QString())->setSeparator(true);
    Image1->addAction(saveResults1);
    Image1->addAction(copyResults1);
    // Only while the area has the focus: in the log and the text field,
    // Ctrl+C copies their text as before.
    copyPicture1->setShortcut(QKeySequence::Copy);
    copyPicture1->setShortcutContext(Qt::WidgetShortcut);
}

// Page Down and Page Up as file managers' viewers have them, Alt+Right and
// Alt+Left as browsers step back and forth. In the log, Page Down and Page
// Up still scroll it.
void Form1Controls::createFolderSteps(QMainWindow *form)
{
    const auto add = [form](const char *name, const QList<QKeySequence> &keys) {
        auto *action = named(new QAction(form), name);
        action->setShortcuts(keys);
        // These actions stand in no menu; being added to the form is what makes their shortcuts
        // work.
        form->addAction(action);
        return action;
    };
    nextPicture1 = add("nextPicture1", {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::ALT | Qt::Key_Right)});
    previousPicture1 = add("previousPicture1", {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::ALT | Qt::Key_Left)});
}
