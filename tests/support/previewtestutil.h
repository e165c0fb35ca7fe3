#pragma once
// What the preview tests share: the start and stop the command port hears,
// whether a reverse connection came up, the receiver identity the preview's
// channel reads from this process's settings, and a receiver that connects
// back and streams. The void helpers fail the test; callers check
// QTest::currentTestFailed().

#include "platform/paths.h"
#include "tests/support/fake_reverseclient.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QtTest>

namespace previewtest {

const QByteArray kStart = "TVMirrorStart\r\n0\r\n";
const QByteArray kStop = "TVMirrorStop\r\n0\r\n";

inline bool isConnected(const fake::ReverseClient *c)
{
    for (const fake::Record &r : c->events.all())
        if (r.what == QLatin1String("connected"))
            return true;
    return false;
}

// A fixed hardware address, and the key file kept in dir.
inline void setReceiverIdentity(const QString &dir)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Receiver"));
    ini.setValue(QStringLiteral("HardwareAddress"), QStringLiteral("02:12:34:56:78:9a"));
    ini.setValue(QStringLiteral("KeyFile"), dir + QStringLiteral("/receiver_key.pem"));
    ini.sync();
}

// The receiver connects back to the preview's RTSP server and sets the streams up.
inline void connectBack(fake::FakeReceiver *rx, int cseq, fake::ReverseRtspSide **out)
{
    auto *r = rx->make<fake::ReverseRtspSide>();
    *out = r;
    r->connectTo(fake::pcAddress(), 51040, 0);
    // Waiting with the window's events flowing; the servers run on threads of their own.
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(r), 10000);
    r->write(fake::ReverseRtspSide::setup(cseq, fake::ReverseRtspSide::streamsBody(110)));
    QTRY_VERIFY_WITH_TIMEOUT(r->waitForResponses(1, 0), 10000);
}

// The receiver streams the pattern's first frames to the preview's stream server.
inline void streamPattern(fake::FakeReceiver *rx, int frames)
{
    fake::PatternEncoder enc(1280, 720);
    QVERIFY(enc.isValid());
    auto *stream = rx->make<fake::ReverseStreamSide>();
    stream->connectTo(fake::pcAddress(), 51030, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(stream), 10000);
    QByteArray bytes = fake::ReverseStreamSide::packet(0x100, enc.config());
    for (int n = 0; n < frames; ++n)
        bytes += fake::ReverseStreamSide::packet(0x101, enc.frame(n));
    stream->write(bytes, 16384);
}

} // namespace previewtest
