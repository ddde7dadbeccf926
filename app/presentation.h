#pragma once

#include <QIcon>

class QApplication;
class QCoreApplication;
class QLocale;
class QTranslator;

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
