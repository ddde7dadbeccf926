#pragma once

#include <functional>

class InterpreterThread;
class Prompts;
class TForm1;

// Calls into the program for those that drive it or time it.
struct ProgramObserver
{
    // After each step of start-up: "application" (with its style and
    // language), "interpreter", "window" (built, not yet shown), and
    // "picture" (the one named on the command line shown, when there is one).
    std::function<void(const char *step)> stepDone;
    // Once the window is shown.
    std::function<void(InterpreterThread &, TForm1 &)> shown;
    // Answers every box and dialog in place of Qt's, for those that cannot
    // wait on one; none: Qt's.
    Prompts *prompts = nullptr;
};

// The whole program: the application in its visual style, the interpreter's thread,
// the main window and the message loop; returns the process's exit code.
int runOrvisk(int argc, char *argv[], const ProgramObserver &observer = {});
