#pragma once
// What the cast benchmarks share: the frame number a painter writes into the
// screen (its 16 bits as black and white blocks at the top left, then their
// complement in a second row) and reads back from a decoded picture; the
// receiver's decoders of our framed stream and of a peer's FLV over TCP;
// the percentiles of a run.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QTcpServer>

#include "tests/support/h264_tools.h"

#include <functional>
#include <memory>
#include <vector>

struct _XDisplay;
struct _XGC;

namespace fake {
class FakeReceiver;
class RtspSessionSide;
}

namespace bench {

// Milliseconds of the boot-time clock (the sender's packet stamps use it).
double bootMs();

constexpr int kMarkerBits = 16;
constexpr int kMarkerBlock = 64;

// The frame number's blocks, drawn into drawable (an X11 window or pixmap).
void paintMarker(_XDisplay *dpy, unsigned long drawable, _XGC *gc, quint16 value);
// Sixteen bars moved by frame n over all but the marker's rows.
void paintBars(_XDisplay *dpy, unsigned long drawable, _XGC *gc, quint32 n, int width, int height);
// The frame number of a decoded picture, or -1.
int readMarker(const QImage &img);

struct Percentiles {
    double p50 = 0, p95 = 0;
    int count = 0;
};
// As the capture loop's own statistics give them, over every sample.
Percentiles percentilesOf(const std::vector<double> &ms);

// Our framed video stream (TCP 51030 on the receiver's address), decoded as
// it arrives. sentMs: the sender's boot-time clock of the packet's start.
class FramedSink : public QObject {
public:
    using Picture = std::function<void(const QImage &, double sentMs)>;
    FramedSink(fake::FakeReceiver *rx, Picture picture);

private:
    void onData(const QByteArray &d);
    Picture m_picture;
    QTcpServer m_server;
    QByteArray m_buffer;
    std::unique_ptr<fake::H264Decoder> m_decoder = std::make_unique<fake::H264Decoder>();
};

// FLV over TCP (a peer's output, on a port of its own): tags with their
// lengths, AVC in length-prefixed form.
class FlvSink : public QObject {
public:
    using Picture = std::function<void(const QImage &)>;
    FlvSink(fake::FakeReceiver *rx, Picture picture);
    quint16 port = 0;

private:
    void onData(const QByteArray &d);
    void videoTag(const QByteArray &tag);
    Picture m_picture;
    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_headerDone = false;
    fake::H264Decoder m_decoder;
};

// The session's frame rate in the client's settings.
void setSessionFps(int fps);

// The receiver's sides a cast needs (session with its 1920x1080 video at fps
// and audio, our framed video, audio, cursor, reverse input) and the peer's
// FLV; their pictures go to ours and peer.
struct CastSides {
    FlvSink *flv = nullptr;
    fake::RtspSessionSide *rtsp = nullptr;
    int audioPort = 0;
    // Whether the next session is offered the audio port (a receiver that
    // takes no sound answers with none).
    void offerSound(bool offer) const;
};
CastSides makeCastSides(fake::FakeReceiver &rx, int fps, FramedSink::Picture ours, FlvSink::Picture peer);

} // namespace bench
