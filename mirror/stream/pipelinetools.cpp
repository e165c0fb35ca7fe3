/*
 * Independent helpers for scaling audio samples, checking what is on screen and keeping the
 * machine awake. The execution-state switch alone remembers anything between calls.
 */
#include "mirror/stream/pipelinetools.h"

#include "platform/display.h"
#include "platform/displayawake.h"
#include "platform/executionstate.h"
#include "platform/privatesharedmemory.h"
#include "platform/windowstate.h"

#include <QString>

#include <atomic>
#include <cmath>
#include <limits>

void applyGain(float gainDb, int16_t *samples, int byteCount)
{
    if (!samples || byteCount <= 0)
        return;
    // A gain of 6 dB gives a factor of about 1.995, so a sample of 20000 becomes about 39905 and
    // is held at 32767. An odd last byte is left untouched.
    const float factor = float(std::pow(10.0, gainDb * 0.05));
    constexpr float lo = std::numeric_limits<int16_t>::min();
    constexpr float hi = std::numeric_limits<int16_t>::max();
    for (int i = 0; i < byteCount / 2; ++i) {
        // Held at the ends: a wrapped sample would be a loud click.
        const float v = samples[i] * factor;
        samples[i] = int16_t(v < lo ? lo : v > hi ? hi : v);
    }
}

bool isSecureDesktopVisible()
{
    // A failed read gives false, as does any value other than 1.
    qint32 flag = 0;
    return platform::readPrivateSharedInt(QStringLiteral("vimbly_desktop_uac_visible"), &flag) && flag == 1;
}

bool isForegroundFullScreen()
{
    const HWND foreground = platform::foregroundWindow();
    if (!foreground)
        return false;
    const QRect screen = platform::primaryScreenRect();
    return platform::windowRect(foreground) == QRect(QPoint(0, 0), screen.size());
}

void setExecutionState(bool on)
{
    // A level, not a count: many "on" calls are undone by one "off".
    static std::atomic<bool> held{false};
    if (on) {
        platform::setThreadExecutionState(platform::kEsContinuous | platform::kEsDisplayRequired
                                          | platform::kEsSystemRequired);
        // exchange() returns the earlier value, so even when threads race, one hold is taken per
        // change to on and one release made per change to off.
        if (!held.exchange(true))
            platform::holdDisplayAwake();
    } else {
        platform::setThreadExecutionState(platform::kEsContinuous);
        if (held.exchange(false))
            platform::releaseDisplayAwake();
    }
}
