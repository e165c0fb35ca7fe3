#pragma once
// The capture loop of system audio: records what the default output plays
// (its monitor) and hands each packet to a callback, on the calling thread.
// For the time of record() the virtual audio device is made the default
// output, and the earlier default comes back afterwards.

#include "platform/audio.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class AudioRecorder {
public:
    // A negative result ends the capture.
    using Callback = int (*)(void *owner, const uint8_t *bytes, int length, int sampleRate, int channels);

    AudioRecorder() = default;
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    // Blocks until requestStop or a capture failure; 0 when stopped, negative on failure.
    int record();
    void requestStop() { stopFlag.store(true); }
    void setCallback(void *owner, Callback callback);

    // The last packet handed to the callback (read by the encoder thread).
    int lastPacketBytes() const { return lastBytes.load(); }
    int lastSampleRate() const { return lastRate.load(); }
    int lastChannels() const { return lastChannelCount.load(); }
    platform::audio::SampleFormat lastSampleFormat() const
    {
        return platform::audio::SampleFormat(lastFormat.load());
    }
    // The format the capture runs in (valid once capturing).
    platform::audio::CaptureFormat captureFormat() const { return format; }

    // Makes the first "vimbly audio" / "cast audio" output the default, when
    // "virtual_audio_enable" is on.
    static bool switchRenderDevice();
    static bool hasVirtualRenderDevice();
    static bool setDefaultRenderDevice(const QString &id);
    // Whether a lower-cased friendly name marks the virtual audio device.
    static bool isVirtualName(const QString &lowerName);
    // Mutes or unmutes the output that was the default when the capture
    // began, when there is one and its state differs. Any thread.
    void setEarlierDeviceMute(bool mute);

private:
    int captureLoop();

    std::atomic<bool> stopFlag{false};
    void *owner = nullptr;
    Callback callback = nullptr;
    platform::audio::CaptureFormat format;
    std::atomic<int> lastBytes{0};
    std::atomic<int> lastRate{0};
    std::atomic<int> lastChannelCount{0};
    std::atomic<int> lastFormat{0};
    int lastSoundEnable = 1;

    // The output that was the default when the capture began.
    std::mutex earlierMutex;
    QString earlierDefault;
    bool rememberedMute = false;
    bool mutedByUs = false;
};
