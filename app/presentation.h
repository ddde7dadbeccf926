#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

class Prompts;
class QApplication;
class QCoreApplication;
class QLocale;
class QTranslator;

// The program's look: its face, its visual style, Qt's texts in the user's
// language and its icon.

// The one face of the window, its log and its boxes, among the installed
// faces that draw Japanese: Segoe UI, else Noto Sans CJK JP, else the first.
// One face for both scripts, so that a line beginning with Japanese text
// shows its time stamp in the same glyphs as one beginning with Latin text.
QString interfaceFamily(const QStringList &japaneseFamilies);

// The interface family among the installed faces; the first call reads the
// font database. Thread-safe.
const QString &designFamily();

// The interface family at 9 points.
QFont designFont();

inline constexpr char visualStyleName[] = "Iceberg Classico";

// Switches every window of `application` to the style sheet compiled in under
// `name`. Without one, tells the user in a box captioned `title` and leaves
// the system's own look.
void applyVisualStyle(QApplication &application, const QString &name, const QString &title, Prompts &prompts);

// Qt's own texts (the file dialog's labels and buttons, the text fields'
// context menu) in the language of `locale`, from Debian's catalogues of Qt.
// The program's own captions are not translated. Returns the installed
// translator, owned by `application`, or null for C and English and for a
// language Qt has no catalogue of.
QTranslator *installQtTranslations(QCoreApplication &application, const QLocale &locale);

// The program's icon, drawn from the SVG compiled in by Qt's SVG icon engine.
QIcon applicationIcon();

// Gives every window of `application` the program's icon as soon as the first
// window has been painted.
void setApplicationIconAfterFirstFrame(QApplication &application);

// What start-up does for both: Qt's texts in the user's language, then the icon.
void setUpLanguageAndIcon(QApplication &application);
