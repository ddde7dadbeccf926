#pragma once

class LogMemo;
class ModelBox;
class PictureArea;
class PythonBox;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QWidget;

// The main window's controls and menus as its design has them: made, named,
// placed at their design places and set up, as a form description would make
// them; the window then wires them to its handlers. The names are the
// design's, which the tests and the user's guide use too.
struct Form1Controls
{
    // Makes every control and menu item in `form`, in the design's tab order.
    void setupControls(QMainWindow *form);

    QWidget *client = nullptr;
    PictureArea *Image1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;    // hidden: the detection script the Detect command runs
    QPlainTextEdit *Memo3 = nullptr;    // hidden: what the last script printed, as captured
    QScrollArea *panelScroll = nullptr; // around Panel1, docked left
    QFrame *Panel1 = nullptr;
    LogMemo *Memo2 = nullptr; // the log the user reads
    QToolButton *SpeedButton1 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QLabel *lblConfidence = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnDetect = nullptr;
    QPushButton *Button2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label3 = nullptr;
    ModelBox *ComboBox1 = nullptr;
    QToolButton *Button3 = nullptr;
    QLabel *Label4 = nullptr;
    PythonBox *ComboBox2 = nullptr;
    QToolButton *Button4 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblPosition = nullptr;
    QPushButton *btnCancel = nullptr;
    QAction *file1 = nullptr;
    QAction *execute1 = nullptr;
    QAction *end1 = nullptr;
    QAction *version1 = nullptr;
    QAction *savePicture1 = nullptr;
    QAction *copyPicture1 = nullptr;
    QAction *actualSize1 = nullptr;
    QAction *fitToWindow1 = nullptr;
    QAction *nextPicture1 = nullptr;
    QAction *previousPicture1 = nullptr;
    QAction *saveResults1 = nullptr;
    QAction *copyResults1 = nullptr;
    QAction *folderRun1 = nullptr;
    QAction *createEnvironment1 = nullptr;

private:
    void createPanel();
    void createMenu(QMainWindow *form);
    void createPictureMenu();
    void createFolderSteps(QMainWindow *form);
};
