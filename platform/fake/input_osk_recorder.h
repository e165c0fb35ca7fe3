#pragma once
// An on-screen keyboard stand-in for tests: counts launches and closes and
// lets the test say whether its window is showing.

#include "platform/input_osk.h"

#include <atomic>

namespace platform {

class RecordingKeyboard : public OnScreenKeyboard {
public:
    RecordingKeyboard() { setOnScreenKeyboard(this); }
    ~RecordingKeyboard() override { setOnScreenKeyboard(nullptr); }

    QString processName() const override { return QStringLiteral("nv-test-no-such-keyboard"); }
    bool windowExists() override { return showing.load(); }
    void closeWindow() override { ++closes; showing = false; }
    bool launch() override { ++launches; return launchSucceeds.load(); }

    std::atomic<bool> showing{false};
    std::atomic<bool> launchSucceeds{true};
    std::atomic<int> launches{0};
    std::atomic<int> closes{0};
};

} // namespace platform
