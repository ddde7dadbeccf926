#pragma once

#include <QString>

#include <functional>

class Prompts;
class QApplication;

inline constexpr char visualStyleName[] = "Iceberg Classico";
inline constexpr int startFailureExitCode = 1;

// Switches every window of `application` to the style sheet compiled in under
// `name`. Without one, tells the user in a box captioned `title` and leaves
// the system's own look.
void applyVisualStyle(QApplication &application, const QString &name, const QString &title, Prompts &prompts);

// Runs `start`, the script host's start-up. When it fails, shows the two
// start-up boxes and returns false: the program then ends with
// startFailureExitCode before any window is shown.
bool startScriptHost(const std::function<void()> &start, Prompts &prompts);
