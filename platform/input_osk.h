#pragma once
// The on-screen keyboard ("onboard" here): find its window, close it, start
// it. Started as a program with an argument list, never through a shell.
// Tests install a recording stand-in.

#include <QString>

namespace platform {

class OnScreenKeyboard {
public:
    virtual ~OnScreenKeyboard() = default;
    // The program name as process lists show it.
    virtual QString processName() const = 0;
    // Whether the keyboard's window is on the screen.
    virtual bool windowExists() = 0;
    // Asks the keyboard's window to close.
    virtual void closeWindow() = 0;
    // Starts the keyboard; false when it could not be started (e.g. not installed).
    virtual bool launch() = 0;
};

// The process-wide keyboard: onboard unless a test installed another.
OnScreenKeyboard *onScreenKeyboard();
void setOnScreenKeyboard(OnScreenKeyboard *keyboard);

// Whether a process whose program name, in lower case, equals name runs.
bool isProcessRunning(const QString &name);

} // namespace platform
