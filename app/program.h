#pragma once

#include <functional>

class ScriptHost;
class TForm1;

// The whole program: the application in its visual style, the script host,
// the main window and the message loop; the process's exit code. `shown`
// runs once the window is shown, for programs that drive this one as a user
// would.
int runOrvisk(int argc, char *argv[], const std::function<void(ScriptHost &, TForm1 &)> &shown = {});
