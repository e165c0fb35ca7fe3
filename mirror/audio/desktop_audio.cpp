/*
 * Sends the system audio as AAC datagrams to one receiver. startRecorder() starts a worker thread
 * whose doWork() creates the recorder and the encoder and then blocks in record(). Captured
 * packets reach onPcmData() on that thread and go into the encoder's queue; the encoder thread
 * takes them out, encodes them and calls sendAudioPacket() for each access unit. One mutex puts
 * start and stop in order, workerMutex guards the recorder and encoder pointers against other
 * threads, and queueMutex guards the queued bytes.
 */
#include "mirror/audio/desktop_audio.h"

#include "kits/logger.h"
#include "mirror/audio/AudioDeviceMonitor.h"
#include "mirror/audio/AudioRecorder.h"
#include "mirror/audio/aacencoder.h"
#include "platform/clock.h"

#include <QThread>
#include <QUdpSocket>

#include <cstring>
#include <vector>

using AudioDevMonitorSpace::AudioDeviceMonitor;

namespace {
const char kCastAudioName[] = "cast audio";

} // namespace

// Fills 12 bytes, with sequence and tick in network byte order: sequence 0x1234 is written as
// 0x12, 0x34.
void AudioPacketHeader::write(uint8_t *out, uint16_t sequence, uint32_t tick)
{
    out[0] = 0x80;
    out[1] = 0x60;
    out[2] = uint8_t(sequence >> 8);
    out[3] = uint8_t(sequence);
    out[4] = uint8_t(tick >> 24);
    out[5] = uint8_t(tick >> 16);
    out[6] = uint8_t(tick >> 8);
    out[7] = uint8_t(tick);
    out[8] = 0x01;
    out[9] = out[10] = out[11] = 0;
}

// ------------------------------------------------------------------ encoder

desktop_audio_encoder::desktop_audio_encoder(desktop_audio *o) : owner(o)
{
    setObjectName(QStringLiteral("audio_encoder"));
}

void desktop_audio_encoder::append(const uint8_t *bytes, int length)
{
    QMutexLocker lock(&queueMutex);
    // Bounded: about two seconds of the largest capture format; older sound goes first.
    constexpr int kMaxQueue = 4 * 1024 * 1024;
    // With the queue full at 4194304 bytes, a packet of 1920 bytes pushes out the oldest 1920. The
    // qMin keeps the removal within what is queued.
    if (queue.size() + length > kMaxQueue)
        queue.remove(0, qMin(queue.size(), queue.size() + length - kMaxQueue));
    queue.append(reinterpret_cast<const char *>(bytes), length);
}

void desktop_audio_encoder::run()
{
    constexpr int kBufferBytes = 65536;
    AacEncoderState *aac = createAacEncoder();
    std::vector<uint8_t> input(kBufferBytes);
    std::vector<uint8_t> output(kBufferBytes);
    std::vector<int> units;
    while (isWorking()) {
        const AudioRecorder *rec = owner->recorder;
        // Stays 0 until the recorder has handed on its first packet; the cap keeps the copy below
        // within the input buffer.
        const int size = rec ? qMin(rec->lastPacketBytes(), kBufferBytes) : 0;
        int queued;
        {
            QMutexLocker lock(&queueMutex);
            queued = queue.size();
        }
        if (size <= 0 || queued < size) {
            QThread::msleep(20);
            continue;
        }
        // Size, rate, channels and format are taken once and used until fewer than size bytes are
        // left in the queue.
        const int rate = rec->lastSampleRate();
        const int channels = rec->lastChannels();
        const platform::audio::SampleFormat format = rec->lastSampleFormat();
        while (isWorking()) {
            {
                QMutexLocker lock(&queueMutex);
                if (queue.size() < size)
                    break;
                // Copied out under the lock, so that append() on the capture thread waits for a
                // copy and not for the encoding.
                std::memcpy(input.data(), queue.constData(), size_t(size));
                queue.remove(0, size);
            }
            // Tested after the bytes are taken, so the queue drains during a pause and also when
            // no encoder could be created.
            if (paused.load() || !aac)
                continue; // dropped: nothing of a pause is sent later
            int produced = 0;
            units.clear();
            if (encodeAac(aac, input.data(), size, output.data(), kBufferBytes, &produced, rate, channels,
                          format, &units) < 0)
                continue;
            // The units lie back to back in output: sizes 300 and 310 start at 0 and 300. Each
            // gets its own datagram.
            int offset = 0;
            for (int unit : units) {
                owner->sendAudioPacket(output.data() + offset, unit);
                offset += unit;
            }
        }
    }
    freeAacEncoder(aac);
}

// ------------------------------------------------------------------- sender

desktop_audio::desktop_audio(QString address, int port)
    : receiverAddress(address), dataPort(port)
{
    // The monitor is shared, so the object registers itself as user data for the static callback.
    // The current mute state is read here because the callback reports only changes.
    AudioDeviceMonitor *monitor = AudioDeviceMonitor::instance();
    if (monitor->openRenderDeviceByName(QString::fromLatin1(kCastAudioName).toLower())) {
        monitor->setUserData(this);
        monitor->setVolumeCallback(&desktop_audio::onVolumeChanged);
        muted.store(monitor->isRenderMuted());
        LOG_DEBUG() << "Create " << kCastAudioName << "speaker monitor succeed!";
    } else {
        LOG_DEBUG() << "Create " << kCastAudioName << "speaker monitor failed!";
    }
}

desktop_audio::~desktop_audio()
{
    // The monitor is detached first, so it no longer holds a pointer to this object while the
    // capture is stopped and the thread joined.
    AudioDeviceMonitor *monitor = AudioDeviceMonitor::instance();
    monitor->setUserData(nullptr);
    monitor->setVolumeCallback({});
    monitor->closeRenderDevice();
    stopRecorder();
    workerThread.join();
}

void desktop_audio::startRecorder()
{
    QMutexLocker lock(&mutex);
    debugPrintf("desktop_audio startRecorder begin");
    if (running.load() || workerThread.started()) {
        debugPrintf("desktop_audio startRecorder over");
        return; // one capture per object
    }
    // Cleared before the thread starts, so a stop that comes later is not lost.
    stopRequested.store(0);
    // Set here and not in doWork(), so a stop right after the start already sees a running
    // capture.
    running.store(1);
    // Returns once doWork has started the encoder (or has ended).
    workerThread.start(this, [this] { doWork(); }, true, QThread::HighestPriority);
    debugPrintf("desktop_audio startRecorder over");
}

void desktop_audio::doWork()
{
    debugPrintf("desktop_audio dowork start\n");
    socket = new QUdpSocket;
    socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024);
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    {
        QMutexLocker lock(&workerMutex);
        recorder = new AudioRecorder;
        encoder = new desktop_audio_encoder(this);
    }
    encoder->startWork();
    QThread::msleep(50);
    workerThread.markRunning();
    recorder->setCallback(this, &desktop_audio::onPcmData);
    // Catches a stop made before record(). One that arrives after this test is kept in the
    // recorder's own flag, which record() does not clear.
    if (!stopRequested.load())
        recorder->record();
    // The encoder thread uses recorder and socket, so it is stopped before either is deleted.
    encoder->stopWork();
    {
        // pause(), resume() and stopRecorder() test these pointers under the same lock, so they
        // see a live object or null.
        QMutexLocker lock(&workerMutex);
        delete encoder;
        encoder = nullptr;
        delete recorder;
        recorder = nullptr;
    }
    delete socket;
    socket = nullptr;
    stopRequested.store(0);
    running.store(0);
    debugPrintf("desktop_audio doWork over\n");
    QThread::currentThread()->quit();
}

void desktop_audio::stopRecorder()
{
    QMutexLocker lock(&mutex);
    debugPrintf("stopRecorder begin");
    if (running.load()) {
        stopRequested.store(1);
        {
            // Released before the wait below: doWork() needs workerMutex to delete its objects,
            // and holding it here would block both threads for good.
            QMutexLocker workers(&workerMutex);
            if (recorder)
                recorder->requestStop();
        }
        // The thread ends right after doWork; the destructor deletes it.
        if (QThread *t = workerThread.thread())
            t->wait();
    }
    debugPrintf("stopRecorder over\n");
}

// The capture goes on; the encoder throws away what is queued meanwhile. Without a running capture
// the call has no effect.
void desktop_audio::pause()
{
    QMutexLocker lock(&workerMutex);
    if (encoder)
        encoder->setPaused(true);
}

void desktop_audio::resume()
{
    QMutexLocker lock(&workerMutex);
    if (encoder)
        encoder->setPaused(false);
}

void desktop_audio::sendAudioPacket(const uint8_t *bytes, int length)
{
    if (length <= 0 || !socket)
        return;
    if (length > AudioPacketHeader::kMaxPayload) {
        LOG_WARN() << "audio access unit of" << length << "bytes does not fit a datagram: dropped";
        return;
    }
    uint8_t buffer[AudioPacketHeader::kDatagramSize];
    std::memset(buffer, 0, sizeof buffer);
    // The number is used up only after the size check, so an oversized unit leaves no gap, while a
    // datagram that fails to send does.
    AudioPacketHeader::write(buffer, sequence++, platform::tickCount());
    std::memcpy(buffer + AudioPacketHeader::kSize, bytes, size_t(length));
    // A datagram that cannot be sent is lost; the stream goes on.
    socket->writeDatagram(reinterpret_cast<const char *>(buffer), length + AudioPacketHeader::kSize,
                          receiverAddress, quint16(dataPort));
}

// The level only switches the sound on or off and does not scale it: 0 counts as muted, anything
// above as audible.
void desktop_audio::onVolumeChanged(int, float level, void *owner)
{
    if (owner)
        static_cast<desktop_audio *>(owner)->muted.store(level <= 0.f);
}

// Runs on the worker thread, the one that creates and deletes the encoder, so the pointer is read
// without workerMutex. Muted sound is dropped before it is queued, and the result 0 keeps the
// capture going.
int desktop_audio::onPcmData(void *owner, const uint8_t *bytes, int length, int, int)
{
    auto *self = static_cast<desktop_audio *>(owner);
    if (self->encoder && !self->muted.load())
        self->encoder->append(bytes, length);
    return 0;
}
