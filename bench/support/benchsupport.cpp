/*
 * Numbers the painted frames and reads the number back from decoded pictures, so that a benchmark
 * can match a picture to the moment it was painted. Two TCP sinks collect bytes until a whole
 * packet or tag is there, hand its H.264 to a decoder and give the pictures to a callback. The
 * rest sets up the fake receiver with these sinks before a cast starts.
 */
#include "bench/support/benchsupport.h"

#include "mirror/stream/desktop_namager_stats.h"
#include "platform/paths.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fakereceiver.h"

#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>

#include <X11/Xlib.h>

#include <ctime>

namespace bench {

double bootMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void paintMarker(_XDisplay *dpy, unsigned long drawable, _XGC *gc, quint16 value)
{
    // Bit 0 is leftmost: value 5 makes blocks 0 and 2 white in the upper row and black in the
    // lower. The marker covers 1024 by 128 pixels.
    for (int b = 0; b < kMarkerBits; ++b) {
        const bool bit = (value >> b) & 1;
        XSetForeground(dpy, gc, bit ? 0xffffff : 0x000000);
        XFillRectangle(dpy, drawable, gc, b * kMarkerBlock, 0, kMarkerBlock, kMarkerBlock);
        XSetForeground(dpy, gc, bit ? 0x000000 : 0xffffff);
        XFillRectangle(dpy, drawable, gc, b * kMarkerBlock, kMarkerBlock, kMarkerBlock, kMarkerBlock);
    }
}

void paintBars(_XDisplay *dpy, unsigned long drawable, _XGC *gc, quint32 n, int width, int height)
{
    // Seven pixels a frame, wrapped at the width, which must not be 0: frame 300 at width 1920
    // gives 2100 % 1920 = 180, and bar 15 then starts at 1980 % 1920 = 60.
    const int shift = int(n * 7 % quint32(width));
    for (int i = 0; i < 16; ++i) {
        XSetForeground(dpy, gc, ((i * 40 + n) % 256) << 16 | ((i * 90 + 2 * n) % 256) << 8 | (i * 16 % 256));
        XFillRectangle(dpy, drawable, gc, (i * 120 + shift) % width, 2 * kMarkerBlock, 120,
                       unsigned(height - 2 * kMarkerBlock));
    }
}

int readMarker(const QImage &img)
{
    if (img.width() < kMarkerBits * kMarkerBlock || img.height() < 2 * kMarkerBlock)
        return -1;
    int v = 0;
    for (int b = 0; b < kMarkerBits; ++b) {
        // The middle of a block is farthest from its edges, where scaling and compression mix
        // black and white.
        const int x = b * kMarkerBlock + kMarkerBlock / 2;
        const bool on = qGray(img.pixel(x, kMarkerBlock / 2)) > 128;
        const bool off = qGray(img.pixel(x, kMarkerBlock + kMarkerBlock / 2)) > 128;
        // A marker's two rows are opposite, so equal readings mean that this picture carries no
        // readable number.
        if (on == off)
            return -1;
        v |= int(on) << b;
    }
    return v;
}

Percentiles percentilesOf(const std::vector<double> &ms)
{
    Percentiles f;
    f.count = int(ms.size());
    StageTimes times(ms.size());
    for (double v : ms)
        times.add(v);
    const StageTimes::Percentiles p = times.percentiles();
    f.p50 = p.p50;
    f.p95 = p.p95;
    return f;
}

FramedSink::FramedSink(fake::FakeReceiver *rx, Picture picture) : m_picture(std::move(picture))
{
    // The port is fixed, so only one such sink can listen on an address at a time.
    m_server.listen(QHostAddress(rx->address()), 51030);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            s->setParent(this);
            // Each session is a stream of its own.
            m_buffer.clear();
            // A new decoder keeps parameter sets and reference pictures of the last session out of
            // this one.
            m_decoder = std::make_unique<fake::H264Decoder>();
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s->readAll()); });
        }
    });
}

void FramedSink::onData(const QByteArray &d)
{
    m_buffer += d;
    // One read can hold part of a packet or several, so whole packets are taken until the rest is
    // too short.
    while (m_buffer.size() >= 128) {
        const auto *h = reinterpret_cast<const uchar *>(m_buffer.constData());
        // Little-endian payload length, without the 128-byte header: bytes 10 27 00 00 (hex) are
        // 10000, so the packet is complete at 10128 bytes.
        const quint32 length = quint32(h[0]) | quint32(h[1]) << 8 | quint32(h[2]) << 16 | quint32(h[3]) << 24;
        if (quint32(m_buffer.size()) < 128 + length)
            return;
        // Bytes 8 to 15, also little-endian, hence read from the last down. An upper half of 3 and
        // a lower half of 0x80000000 give 3000 + 500 = 3500 ms.
        quint64 stamp = 0;
        for (int i = 7; i >= 0; --i)
            stamp = stamp << 8 | h[8 + i];
        // Seconds and a 32-bit fraction of the sender's tick count (boot-time milliseconds).
        const double sent = double(stamp >> 32) * 1000.0 + double(stamp & 0xffffffffu) * 1000.0 / 4294967296.0;
        m_decoder->decode(m_buffer.mid(128, int(length)));
        // h points into m_buffer, so nothing may be read through it after this.
        m_buffer.remove(0, 128 + int(length));
        for (const QImage &img : m_decoder->takePictures())
            m_picture(img, sent);
    }
}

namespace {
// Big-endian number of n bytes, at most 4; the caller makes sure they are there. Bytes 01 02 give
// 258.
quint32 be(const uchar *p, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}
} // namespace

FlvSink::FlvSink(fake::FakeReceiver *rx, Picture picture) : m_picture(std::move(picture))
{
    m_server.listen(QHostAddress(rx->address()), 0);
    // Port 0 let the system choose, so the real number is known only after listen.
    port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            s->setParent(this);
            // Each run of the peer is a stream of its own.
            m_buffer.clear();
            // Each connection starts with the file header again, which onData must skip once.
            m_headerDone = false;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s->readAll()); });
        }
    });
}

void FlvSink::onData(const QByteArray &d)
{
    m_buffer += d;
    if (!m_headerDone) {
        if (m_buffer.size() < 13)
            return;
        m_buffer.remove(0, 13); // "FLV", version, flags, header size, first previous-tag size
        m_headerDone = true;
    }
    while (m_buffer.size() >= 11) {
        const auto *p = reinterpret_cast<const uchar *>(m_buffer.constData());
        const int type = p[0];
        const int size = int(be(p + 1, 3));
        // A tag is an 11-byte header, its body and a 4-byte trailer: a body of 1000 bytes needs
        // 1015 in the buffer.
        if (m_buffer.size() < 11 + size + 4)
            return;
        // Five bytes precede the AVC data in a video tag. Other tags are dropped, but still
        // removed below to reach the next one.
        if (type == 9 && size > 5)
            videoTag(m_buffer.mid(11, size));
        m_buffer.remove(0, 11 + size + 4);
    }
}

// Turns the length-prefixed units of a tag into Annex B, with a start code before each, and
// decodes them. The parameter sets come in a tag of their own, so m_decoder has to live on between
// tags.
void FlvSink::videoTag(const QByteArray &tag)
{
    const auto *p = reinterpret_cast<const uchar *>(tag.constData());
    static const QByteArray start("\x00\x00\x00\x01", 4);
    QByteArray annexB;
    if (p[1] == 0) { // AVCDecoderConfigurationRecord
        int at = 5 + 5;
        // The count is in the low five bits: 0xe1 means one set.
        const int sps = p[at++] & 0x1f;
        for (int i = 0; i < sps && at + 2 <= tag.size(); ++i) {
            const int n = int(be(p + at, 2));
            annexB += start + tag.mid(at + 2, n);
            at += 2 + n;
        }
        const int pps = at < tag.size() ? p[at++] : 0;
        for (int i = 0; i < pps && at + 2 <= tag.size(); ++i) {
            const int n = int(be(p + at, 2));
            annexB += start + tag.mid(at + 2, n);
            at += 2 + n;
        }
    } else if (p[1] == 1) {
        // Each unit has a 4-byte length here, not 2 as in the record above; a unit of 20 bytes
        // moves at by 24.
        for (int at = 5; at + 4 <= tag.size();) {
            const int n = int(be(p + at, 4));
            annexB += start + tag.mid(at + 4, n);
            at += 4 + n;
        }
    }
    // Other packet types, such as the end of the sequence, add nothing to decode.
    if (annexB.isEmpty())
        return;
    m_decoder.decode(annexB);
    for (const QImage &img : m_decoder.takePictures())
        m_picture(img);
}

void setSessionFps(int fps)
{
    // QSettings writes its changes at the latest when ini is destroyed on return, so a session has
    // to read its settings after this call.
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Video/fps"), fps);
}

CastSides makeCastSides(fake::FakeReceiver &rx, int fps, FramedSink::Picture ours, FlvSink::Picture peer)
{
    auto *rtsp = rx.make<fake::RtspSessionSide>();
    rx.make<FramedSink>(std::move(ours));
    auto *audio = rx.make<fake::AudioSink>();
    rx.make<fake::CursorSink>();
    rx.make<fake::ReverseControl>();
    CastSides sides;
    // Kept because the peer needs its port; the framed sink above is reached only through its
    // callback.
    sides.flv = rx.make<FlvSink>(std::move(peer));
    const QByteArray rate = QByteArray::number(fps);
    rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1920", "1080", rate, "1"), {}, 0, false, false});
    sides.rtsp = rtsp;
    sides.audioPort = audio->port();
    // Uses rtsp and audioPort, so both are set before it.
    sides.offerSound(true);
    return sides;
}

void CastSides::offerSound(bool offer) const
{
    // Port 0 stands for no sound. The reply is stored in the RTSP side, so call this before the
    // session it is meant for starts.
    rtsp->setAudioSetupReply(
        {fake::RtspSessionSide::audioSetupBody(offer ? audioPort : 0, 0, 51050), {}, 0, false, false});
}

} // namespace bench
