#pragma once
// Playback devices of the sound server (PulseAudio sinks): the list, the
// default output, mute, a watch on one device's volume, and a loopback
// capture of what a device plays (its monitor source).
//
// A device's identifier is the sink name, its friendly name the sink's
// description. Every call may block briefly on the sound server; failures
// are answered with false / empty values, never thrown.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
namespace audio {

struct Device {
    QString id;           // sink (or source) name
    QString friendlyName; // description
    bool muted = false;
    float volume = 0.f;   // average linear level, 0..1 (above 1 when amplified)
};

enum class Flow { Render, Capture };

// Active devices in the sound server's order (monitors of sinks are not
// listed as capture devices). ok is false when the server cannot be asked.
QList<Device> activeDevices(Flow flow = Flow::Render, bool *ok = nullptr);
// The default output; false when there is none or no server.
bool defaultRenderDevice(Device *out);
bool setDefaultRenderDevice(const QString &id);
bool setRenderMute(const QString &id, bool mute);
bool renderDevice(const QString &id, Device *out);

// Watches one device's volume and mute. The change callback runs on the
// sound client's own thread and only when mute or volume really changed.
class VolumeWatch {
public:
    using Changed = std::function<void(bool muted, float volume)>;
    VolumeWatch();
    ~VolumeWatch();
    VolumeWatch(const VolumeWatch &) = delete;
    VolumeWatch &operator=(const VolumeWatch &) = delete;

    // The first active device whose lower-cased friendly name contains
    // lowerName (compared as given).
    bool openByName(Flow flow, const QString &lowerName, const Changed &changed);
    // The index-th active device of that flow.
    bool openByIndex(Flow flow, unsigned index, const Changed &changed);
    void close();
    bool isOpen() const;
    // Asks the server now; false when nothing is open or it cannot answer.
    bool current(bool *muted, float *volume) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

enum class SampleFormat { Unknown, U8, S16, S24, S32, Float32, Other };

struct CaptureFormat {
    SampleFormat sampleFormat = SampleFormat::Unknown;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign() const { return channels * bitsPerSample / 8; }
    int avgBytesPerSec() const { return blockAlign() * sampleRate; }
};

// A record stream on the monitor of one output device.
class LoopbackCapture {
public:
    LoopbackCapture();
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture &) = delete;
    LoopbackCapture &operator=(const LoopbackCapture &) = delete;

    // The format the device mixes in (its monitor's sample format).
    bool mixFormat(const QString &renderId, CaptureFormat *out);
    // Starts recording in exactly the format given; false when the server
    // refuses it. bufferMs bounds the server-side latency, packetMs the
    // size of the pieces handed out.
    bool start(const QString &renderId, const CaptureFormat &format, int bufferMs, int packetMs);
    // Size in bytes of the next waiting packet, 0 when none, -1 on a failed stream.
    int nextPacketSize();
    // Copies the next packet (at most capacity bytes; the rest stays for the
    // next call). *silent is set for a gap the server filled with nothing.
    int readPacket(uint8_t *buffer, int capacity, bool *silent);
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace audio
} // namespace platform
