#pragma once
// The two decode threads of the reverse stream, each with a bounded packet
// queue and a decoder of its own. pushPacket is called on the stream
// server's thread and waits while the queue is full, so a slow decoder holds
// the network reader back instead of piling packets up.
//
//   decoderThread: the receiver's screen; emits every decoded frame (on its
//     own thread: connect it directly) except the first five after a start
//     and after each codec configuration.
//   CameraH264Thread: the receiver's camera; fits every frame into the
//     virtual camera's 1280 x 720 I420 picture and pushes it; shows the
//     no-camera picture and asks for the camera again when packets come but
//     no picture does.
//
// stop() wakes a thread waiting on its queue and waits for it to end.

#include "kits/av/blockingqueue.h"
#include "kits/av/packet.h"
#include "kits/av/videoframe.h"
#include "preview/H264Decoder.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <vector>

// Stream packet types the decode threads act on.
constexpr int kScreenCodecConfig = 0x100;
constexpr int kScreenFrame = 0x101;
constexpr int kCameraCodecConfig = 0x200;
constexpr int kCameraFrame = 0x201;

// The screen's pacing: after a decode that took elapsedMs, how long to
// sleep so that frames come at most one per 10 ms.
int decodePacingSleepMs(qint64 elapsedMs);

// What both decode threads share: the bounded packet queue, the decoder
// reopened (and the queue emptied) after each codec configuration, and the stop.
class PacketDecodeThread : public QThread {
    Q_OBJECT
public:
    ~PacketDecodeThread() override;

    void pushPacket(const char *data, int length, int type);
    void setCodecData(const char *data, int length);
    void stop();

protected:
    // resetLog: the debug line written at each new codec configuration.
    PacketDecodeThread(int queueCapacity, const char *resetLog);
    // Whether a packet of this type carries a codec configuration.
    virtual bool isCodecConfig(int type) const = 0;

    avkit::BlockingQueue<avkit::Packet> m_queue;
    H264Decoder *m_decoder;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int> m_framesToDrop{5};

private:
    const char *m_resetLog;
    QByteArray m_codecData;
    bool m_resetPending = true; // stream server's thread only
};

class decoderThread : public PacketDecodeThread {
    Q_OBJECT
public:
    decoderThread();
    ~decoderThread() override;

signals:
    void RenderFrame(avkit::VideoFrame frame);

protected:
    bool isCodecConfig(int type) const override;
    void run() override;
};

class CameraH264Thread : public PacketDecodeThread {
    Q_OBJECT
public:
    static constexpr int kPictureBytes = 2764800;

    CameraH264Thread();
    ~CameraH264Thread() override;

    void restartFrameTimer();
    void loadNoCameraImage();

signals:
    void signal_request_veze();

protected:
    bool isCodecConfig(int type) const override;
    void run() override;

private:
    std::vector<unsigned char> m_output;
    std::vector<unsigned char> m_work;
    std::atomic<bool> m_frameSeen{false};
    std::atomic<qint64> m_lastCheckTick{0};

    friend class TestDecoderThreads;
};
