#pragma once
// System audio of a cast: what the PC plays is captured, encoded as AAC and
// sent to the receiver's audio data port, one access unit per datagram.
//
// Use: construct with the receiver's address and the audio data port of the
// audio SETUP reply, startRecorder() to begin, pause()/resume() while the cast
// is paused, stopRecorder() to end (returns once the worker has ended).

#include "app/desktop_thread.h"
#include "app/threadkit.h"
#include "platform/audio.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>

class AudioRecorder;
class QUdpSocket;
class desktop_audio;

// The 12 bytes before every payload: an RTP fixed header, payload type 96,
// the millisecond tick in the timestamp field, SSRC bytes 01 00 00 00.
struct AudioPacketHeader {
    static constexpr int kSize = 12;
    static constexpr int kDatagramSize = 2048;
    static constexpr int kMaxPayload = kDatagramSize - kSize;
    static void write(uint8_t *out, uint16_t sequence, uint32_t tick);
};

// Encodes what the capture queues and sends it, on a thread of its own.
class desktop_audio_encoder : public desktop_thread {
    Q_OBJECT
public:
    explicit desktop_audio_encoder(desktop_audio *owner);
    void append(const uint8_t *bytes, int length);
    void setPaused(bool on) { paused.store(on); }
    bool isPaused() const { return paused.load(); }

protected:
    void run() override;

private:
    QMutex queueMutex;
    QByteArray queue;
    desktop_audio *owner;
    std::atomic<bool> paused{false};
};

class desktop_audio : public QObject {
    Q_OBJECT
public:
    desktop_audio(QString receiverAddress, int dataPort);
    ~desktop_audio() override;

    void startRecorder();
    void stopRecorder();
    void pause();
    void resume();
    bool isRunning() const { return running.load() != 0; }
    bool isMuted() const { return muted.load(); }

    // One datagram: header (with the next sequence number) and payload.
    void sendAudioPacket(const uint8_t *bytes, int length);

    static void onVolumeChanged(int event, float level, void *owner);
    static int onPcmData(void *owner, const uint8_t *bytes, int length, int sampleRate, int channels);

public slots:
    void doWork();

private:
    friend class desktop_audio_encoder;

    desktop_audio_encoder *encoder = nullptr;
    AudioRecorder *recorder = nullptr;
    QMutex mutex; // serialises startRecorder and stopRecorder
    QMutex workerMutex; // guards encoder and recorder against the end of doWork
    QHostAddress receiverAddress;
    OwnedThread workerThread{QStringLiteral("desktop_audio")};
    QUdpSocket *socket = nullptr;
    int dataPort = 0;
    std::atomic<int> running{0};
    std::atomic<int> stopRequested{0};
    uint16_t sequence = 0;
    std::atomic<bool> muted{false};
};
