#pragma once

#include <functional>

class Prompts;

inline constexpr int startFailureExitCode = 1;

// Runs `start`, the script host's start-up. When it fails, shows the two
// start-up boxes and returns false: the program then ends with
// startFailureExitCode before any window is shown.
bool startScriptHost(const std::function<void()> &start, Prompts &prompts);
