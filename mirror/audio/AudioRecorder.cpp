/*
 * Captures system audio from the default output and passes it on packet by packet. record() notes
 * the current default, may switch to the virtual device, and runs captureLoop(), which asks for
 * the default again and so follows the switch. The loop publishes size, rate, channels and format
 * in atomics just before it calls the callback. When the loop ends, record() undoes its own mute
 * and puts the noted default back, also after a failed capture. The callback has to be set before
 * record(), because it is read without a lock.
 */
#include "mirror/audio/AudioRecorder.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/paths.h"

#include <QThread>

#include <cstring>
#include <vector>

namespace pa = platform::audio;

namespace {
constexpr int kBufferMs = 40;
constexpr int kPacketMs = 10;
constexpr int kBufferBytes = 65536;

// A missing key reads as 1, so sound is on by default; text that is not a number becomes 0 and
// turns it off.
int readSoundEnable()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("sound_enable"), QStringLiteral("1")).toInt();
}

// The sample formats the encoder reads as they are.
bool encoderTakes(pa::SampleFormat f)
{
    return f == pa::SampleFormat::S16 || f == pa::SampleFormat::S32 || f == pa::SampleFormat::Float32;
}
} // namespace

void AudioRecorder::setCallback(void *o, Callback cb)
{
    owner = o;
    callback = cb;
}

// The match is case-sensitive, so callers must lower the name first.
bool AudioRecorder::isVirtualName(const QString &lowerName)
{
    return lowerName.contains(QLatin1String("vimbly audio")) || lowerName.contains(QLatin1String("cast audio"));
}

// The first match wins and true is returned even if setting the default fails; with the setting at
// 0 the default stays untouched.
bool AudioRecorder::switchRenderDevice()
{
    if (readVirtualAudioEnable() == 0)
        return false;
    for (const pa::Device &d : pa::activeDevices()) {
        if (isVirtualName(d.friendlyName.toLower())) {
            setDefaultRenderDevice(d.id);
            return true;
        }
    }
    return false;
}

// Does not look at the setting, so it can return true although switchRenderDevice() changed
// nothing.
bool AudioRecorder::hasVirtualRenderDevice()
{
    for (const pa::Device &d : pa::activeDevices()) {
        if (isVirtualName(d.friendlyName.toLower())) {
            LOG_DEBUG() << "Find Vimbly Audio " << d.friendlyName;
            return true;
        }
    }
    return false;
}

bool AudioRecorder::setDefaultRenderDevice(const QString &id)
{
    LOG_DEBUG() << "set Audio output device name is " << id;
    return pa::setDefaultRenderDevice(id);
}

// Returns -1 without capturing when there was no default output at the start, even if the switch
// above has just made one.
int AudioRecorder::record()
{
    // The flag is not cleared here: a stop asked for before the capture began still holds.
    pa::Device earlier;
    const bool haveEarlier = pa::defaultRenderDevice(&earlier);
    {
        // setEarlierDeviceMute() may read the id from another thread at this moment.
        std::lock_guard<std::mutex> lock(earlierMutex);
        earlierDefault = haveEarlier ? earlier.id : QString();
    }
    mutedByUs = false;
    switchRenderDevice();
    const bool hasVirtual = hasVirtualRenderDevice();
    if (!hasVirtual && haveEarlier) {
        rememberedMute = earlier.muted;
        pa::Device captured;
        // If the default cannot be read, it counts as the same device, so in doubt nothing is
        // muted.
        const bool sameAsCapture = !pa::defaultRenderDevice(&captured) || captured.id == earlier.id;
        if (!rememberedMute && sameAsCapture) {
            // Muting an output here silences its monitor too, so muting the
            // device we record from would send silence.
            LOG_INFO() << "no virtual audio device: " << earlier.id
                       << " stays unmuted, it is the device being captured";
        } else if (!rememberedMute) {
            // Holds the result of the call, so a mute that failed is not undone later.
            mutedByUs = pa::setRenderMute(earlier.id, true);
        }
    }

    int rc = -1;
    if (haveEarlier)
        rc = captureLoop();
    else
        LOG_WARN() << "no default audio output: no system audio";

    if (!hasVirtual && mutedByUs) {
        pa::Device now;
        // The state is read again because setEarlierDeviceMute() may have changed it during the
        // capture.
        if (pa::renderDevice(earlier.id, &now) && now.muted != rememberedMute)
            pa::setRenderMute(earlier.id, rememberedMute);
        mutedByUs = false;
    }
    if (haveEarlier)
        setDefaultRenderDevice(earlier.id);
    return rc;
}

void AudioRecorder::setEarlierDeviceMute(bool mute)
{
    QString id;
    {
        // Only the copy is made under the lock, so record() never waits here for the device calls
        // below.
        std::lock_guard<std::mutex> lock(earlierMutex);
        id = earlierDefault;
    }
    pa::Device device;
    if (!id.isEmpty() && pa::renderDevice(id, &device) && device.muted != mute)
        pa::setRenderMute(id, mute);
}

int AudioRecorder::captureLoop()
{
    pa::Device target;
    if (!pa::defaultRenderDevice(&target))
        return -1;
    pa::LoopbackCapture capture;
    if (!capture.mixFormat(target.id, &format))
        return -1;
    // Rate and channel count stay as mixed; sample format and bit depth must change together,
    // since the byte counts below come from bitsPerSample.
    if (!encoderTakes(format.sampleFormat)) {
        LOG_DEBUG() << "Initialize error AUDCLNT_E_UNSUPPORTED_FORMAT";
        LOG_DEBUG() << "unsupport format change to support Format";
        // The sound server converts; the encoder then reads exactly what it gets.
        format.sampleFormat = pa::SampleFormat::S16;
        format.bitsPerSample = 16;
    }
    if (!capture.start(target.id, format, kBufferMs, kPacketMs)) {
        LOG_WARN() << "audio capture cannot start on" << target.id;
        return -1;
    }
    LOG_DEBUG() << QString::asprintf("AudioRecorder::nChannels %d, nSamplesPerSec %d , wBitsPerSample %d, "
                                     "nAvgBytesPerSec %d\n",
                                     format.channels, format.sampleRate, format.bitsPerSample,
                                     format.avgBytesPerSec());

    const int block = format.blockAlign();
    const int bytesPerSample = format.bitsPerSample / 8;
    // Both values are used as divisors or sizes below, so zero must not get past this point.
    if (block <= 0 || bytesPerSample <= 0)
        return -1;
    // Whole frames only, so a long packet is handed on in several pieces.
    const int readCapacity = (kBufferBytes / block) * block;
    // With 6 channels of 16 bits a frame is 12 bytes: 65536 / 12 gives 5461 frames, so 65532 bytes
    // are read at most.
    std::vector<uint8_t> packet(static_cast<size_t>(readCapacity));
    std::vector<uint8_t> twoChannels(kBufferBytes);
    int rc = 0;
    while (!stopFlag.load()) {
        int waiting = capture.nextPacketSize();
        if (waiting < 0) {
            LOG_WARN() << "audio capture stream failed";
            rc = -1;
            break;
        }
        if (waiting == 0) {
            QThread::msleep(2);
            continue;
        }
        // Drains what is waiting before sleeping again. A negative size also ends this inner loop,
        // and the outer one then reports the failure.
        while (!stopFlag.load() && capture.nextPacketSize() > 0) {
            bool silent = false;
            const int got = capture.readPacket(packet.data(), readCapacity, &silent);
            const int frames = got / block;
            if (frames <= 0)
                continue;
            const uint8_t *data = packet.data();
            int channels = format.channels;
            if (channels > 2) {
                // Only the first two channels are sent.
                const int pair = 2 * bytesPerSample;
                // With 6 channels of 16 bits, block is 12 and pair is 4: frame 3 is copied from
                // byte 36 to byte 12.
                for (int f = 0; f < frames; ++f)
                    std::memcpy(twoChannels.data() + size_t(f) * size_t(pair), data + size_t(f) * size_t(block),
                                size_t(pair));
                data = twoChannels.data();
                channels = 2;
            }
            // Read again for each packet, so a changed setting works during a running capture;
            // packets are still read while sound is off.
            lastSoundEnable = readSoundEnable();
            if (callback && lastSoundEnable != 0) {
                // For example, 480 frames of 2 channels at 16 bits give 2 * 16 * 480 / 8 = 1920
                // bytes.
                const int bytes = channels * format.bitsPerSample * frames / 8;
                // Stored before the callback queues the bytes, because the encoder thread uses
                // these values to cut and read the queue.
                lastBytes.store(bytes);
                lastRate.store(format.sampleRate);
                lastChannelCount.store(channels);
                lastFormat.store(int(format.sampleFormat));
                if (callback(owner, data, bytes, format.sampleRate, channels) < 0) {
                    // The break leaves only the inner loop; the flag ends the outer one, and rc
                    // stays 0 as for a requested stop.
                    stopFlag.store(true);
                    break;
                }
            }
        }
    }
    capture.stop();
    return rc;
}
