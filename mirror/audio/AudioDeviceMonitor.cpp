/*
 * Keeps at most one volume watch for playback and one for capture, and passes the changes of both
 * through notify() to a single callback. sideMutex guards the two watches and callbackMutex the
 * callback; notify() takes only the latter, so it never waits for an open or close in progress.
 */
#include "mirror/audio/AudioDeviceMonitor.h"

namespace AudioDevMonitorSpace {

using platform::audio::Flow;
using platform::audio::VolumeWatch;

AudioDeviceMonitor *AudioDeviceMonitor::instance()
{
    // Never deleted, so the this captured by the watches' callbacks stays valid until the process
    // ends.
    static AudioDeviceMonitor *monitor = new AudioDeviceMonitor;
    return monitor;
}

void AudioDeviceMonitor::setVolumeCallback(std::function<void(int, float, void *)> cb)
{
    std::lock_guard<std::mutex> lock(callbackMutex);
    callback = std::move(cb);
}

void AudioDeviceMonitor::notify(bool muted, float volume)
{
    // Held during the call: the callback must not call setVolumeCallback, which would deadlock,
    // and a replaced callback is not running any more once that returns.
    std::lock_guard<std::mutex> lock(callbackMutex);
    // Mute overrides the level: 0.4 is reported as 0.4, but as -1 while muted.
    if (callback)
        callback(kVolumeEvent, muted ? -1.0f : volume, userData.load());
}

bool AudioDeviceMonitor::openRenderDeviceByName(QString name)
{
    std::lock_guard<std::mutex> lock(sideMutex);
    // The old watch goes first, so a failed opening leaves nothing watched.
    render.reset();
    auto watch = std::make_unique<VolumeWatch>();
    if (!watch->openByName(Flow::Render, name, [this](bool m, float v) { notify(m, v); }))
        return false;
    render = std::move(watch);
    return true;
}

bool AudioDeviceMonitor::openRenderDevice(unsigned index)
{
    std::lock_guard<std::mutex> lock(sideMutex);
    render.reset();
    auto watch = std::make_unique<VolumeWatch>();
    if (!watch->openByIndex(Flow::Render, index, [this](bool m, float v) { notify(m, v); }))
        return false;
    render = std::move(watch);
    return true;
}

bool AudioDeviceMonitor::openCaptureDevice(unsigned index)
{
    std::lock_guard<std::mutex> lock(sideMutex);
    capture.reset();
    auto watch = std::make_unique<VolumeWatch>();
    // Capture changes carry the same event code as playback ones.
    if (!watch->openByIndex(Flow::Capture, index, [this](bool m, float v) { notify(m, v); }))
        return false;
    capture = std::move(watch);
    return true;
}

bool AudioDeviceMonitor::closeRenderDevice()
{
    std::lock_guard<std::mutex> lock(sideMutex);
    render.reset();
    return true;
}

bool AudioDeviceMonitor::closeCaptureDevice()
{
    std::lock_guard<std::mutex> lock(sideMutex);
    capture.reset();
    return true;
}

void AudioDeviceMonitor::setUserData(void *data) { userData.store(data); }

bool AudioDeviceMonitor::isRenderMuted()
{
    std::lock_guard<std::mutex> lock(sideMutex);
    bool muted = false;
    float volume = 0.f;
    // A level that cannot be read counts as not muted.
    if (!render || !render->current(&muted, &volume))
        return false;
    return muted || volume <= 0.f;
}

} // namespace AudioDevMonitorSpace
