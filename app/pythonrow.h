#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PythonBox;
class Prompts;

// The Python row and the making of a detection environment: which
// environment the next start tries first, the restart that switching needs
// (one process holds one CPython for its life), and a venv made on request
// while the window goes on answering.
class PythonRow : public QObject
{
    Q_OBJECT

public:
    // Where environments are looked for and made.
    struct Places
    {
        QProcessEnvironment environment; // the process's variables; nothing is looked for where empty
        QString startFolder;             // where the program started
        QString userVenv;                // where the detection environment is made; none where empty
        QString programFolder;           // what a relative setting counts from
    };

    // What the row asks of the window.
    struct Hooks
    {
        std::function<void(const QString &message)> log;
        // The status line with its cancel button; an empty text hides both.
        std::function<void(const QString &status)> status;
        // A creation began or ended: the commands that wait for it follow.
        std::function<void()> changed;
        // The user agreed to restart now.
        std::function<void()> restart;
    };

    PythonRow(PythonBox &box, Prompts &prompts, const QString &title, const Places &places, Hooks hooks);
    // A creation still at work ends with the row, its folder removed.
    ~PythonRow() override;

    // At the window's creation: the stored choice, and the interpreter that
    // runs, as the host names it ("Python 3.11.2 (/usr)").
    void setUp(const QString &stored, const QString &pythonName);
    // What the settings keep: empty for the automatic order.
    QString setting() const;

    // An environment chosen from the list or found by the dialog: kept for
    // the next start, and a restart offered where it is not the one in use.
    void choose(const QString &setting);
    void chooseInDialog();

    // Makes Orvisk's own detection environment with the Python in use.
    void create();
    bool creating() const;
    // Cancels a creation at work; false where none is.
    bool cancelCreation();

    // Another usable environment that holds `package`, as the run's hint
    // names it ("~/yolo-env (Python 3.11.2)"); looked for afresh.
    std::optional<QString> packageElsewhere(const QString &package) const;
    // The same as a function of its own, for a run on another thread: it
    // holds what it needs, and needs the row no more.
    std::function<std::optional<QString>(const QString &package)> packageFinder() const;
    // The box after a run that failed with `failure` offers to make an
    // environment: the run's Python has no ultralytics, and no environment
    // found has.
    bool offersCreation(const QString &failure);
    // The version box's line: the interpreter's name, with the detection
    // package of its environment.
    QString versionLine(const QString &pythonName) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
