#pragma once
// Watches the playback device that carries the cast audio and reports every
// change of its volume or mute to one callback, so that the system-audio
// sender can hold back sound while that device is silent.

#include "platform/audio.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace AudioDevMonitorSpace {

class AudioDeviceMonitorBase {
public:
    virtual ~AudioDeviceMonitorBase() = default;
    virtual void setVolumeCallback(std::function<void(int event, float volume, void *userData)> callback) = 0;
    virtual bool openCaptureDevice(unsigned index) = 0;
    virtual bool openRenderDeviceByName(QString name) = 0;
    virtual bool openRenderDevice(unsigned index) = 0;
    virtual bool closeCaptureDevice() = 0;
    virtual bool closeRenderDevice() = 0;
};

class AudioDeviceMonitor : public AudioDeviceMonitorBase {
public:
    // The process-wide monitor, created at the first call (from the GUI thread).
    static AudioDeviceMonitor *instance();

    void setVolumeCallback(std::function<void(int event, float volume, void *userData)> callback) override;
    bool openCaptureDevice(unsigned index) override;
    // name in lower case: matched against the lower-cased friendly names.
    bool openRenderDeviceByName(QString name) override;
    bool openRenderDevice(unsigned index) override;
    bool closeCaptureDevice() override;
    bool closeRenderDevice() override;

    void setUserData(void *userData);
    // False when nothing is watched; true when muted or at volume 0 or less.
    bool isRenderMuted();

    // The event code every notification carries.
    static constexpr int kVolumeEvent = 2;

private:
    AudioDeviceMonitor() = default;
    ~AudioDeviceMonitor() override = default;
    void notify(bool muted, float volume);

    std::unique_ptr<platform::audio::VolumeWatch> capture;
    std::unique_ptr<platform::audio::VolumeWatch> render;
    std::atomic<void *> userData{nullptr};
    std::function<void(int, float, void *)> callback;
    std::mutex callbackMutex;
    std::mutex sideMutex; // open and close of the two sides
};

} // namespace AudioDevMonitorSpace
