// nortavia_fake_receiver: the tests' fake receiver as a program of its own,
// for scripts/run. Started next to the client with the two-namespace network
// of run-with (NORTAVIA_RX_NETNS set), it answers discovery as "Demo Room",
// takes the JSON control session (sharing allowed), the heart-beat, a
// whole cast and the camera control port, and decodes the video it gets; it
// serves a picture of its screen to the screenshot preview; it prints a line
// per picture count step and runs until it is stopped.
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cameracontrol.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fake_screenshot.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {
void quitOnSignal(int)
{
    QCoreApplication::quit();
}
// What the receiver's screen shows in the screenshot preview: a gradient
// with a row of coloured blocks.
QByteArray screenPicture()
{
    QImage img(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x / 5, y / 3, 160));
    const QRgb colours[] = {qRgb(230, 30, 30), qRgb(30, 200, 40), qRgb(20, 40, 220), qRgb(250, 250, 250)};
    for (int b = 0; b < 4; ++b)
        for (int y = 300; y < 420; ++y)
            for (int x = 160 + b * 260; x < 340 + b * 260; ++x)
                img.setPixel(x, y, colours[b]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 85);
    return bytes;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!fake::inTwoHostNetwork()) {
        std::fprintf(stderr, "nortavia_fake_receiver: run it through tests/support/run-with --netns\n");
        return 2;
    }
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);

    fake::FakeReceiver rx;
    rx.make<fake::FakeDiscovery>(QByteArray("Pelmora516:Demo Room:8121:25123:56789:sn=0x100000:8"));
    auto *port = rx.make<fake::CommandPortSide>();
    port->setReply("GETPASSWORDCONFIG", fake::CommandPortSide::Reply::of("none\r\n\r\n"));
    port->setReply("getServerInfo",
                   fake::CommandPortSide::Reply::of("{\"name\":\"Demo Room\",\"feature\":\"0x100000\"}"));
    auto *json = rx.make<fake::JsonSessionSide>(quint16(57395));
    auto *heartbeat = rx.make<fake::HeartbeatSide>(quint16(51060));
    heartbeat->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
    auto *rtsp = rx.make<fake::RtspSessionSide>();
    auto *video = rx.make<fake::FakeVideoSink>();
    auto *audio = rx.make<fake::AudioSink>();
    rx.make<fake::CursorSink>();
    rx.make<fake::ReverseControl>();
    rx.make<fake::MirrorStateSide>();
    // It has a camera: the connected page's camera button can be switched.
    rx.make<fake::CameraControlSide>();
    // An older receiver: its screen is previewed as screenshots.
    rx.make<fake::ScreenshotSide>()->setPicture(screenPicture());
    rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1280", "720", "20", "1"), {}, 0, false, false});
    rtsp->setAudioSetupReply({fake::RtspSessionSide::audioSetupBody(audio->port(), 0, 51050), {}, 0, false, false});
    std::printf("nortavia_fake_receiver: \"Demo Room\" at %s\n", qPrintable(rx.address()));
    std::fflush(stdout);

    // Sharing is free: said with the first answer to the client information.
    int sessions = 0;
    int pictures = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int infos = json->linesWithKey(QStringLiteral("reportClientInfo")).size();
        if (infos > sessions) {
            sessions = infos;
            json->sendRaw(QByteArray("{\"castMode\":1}\n"));
        }
        // Counted and dropped, so a long run does not keep every frame.
        int now = pictures;
        for (const fake::VideoPacket &p : video->packets())
            if (p.picture >= 0)
                ++now;
        video->clear();
        if (now / 100 != pictures / 100) {
            std::printf("nortavia_fake_receiver: %d pictures decoded\n", now);
            std::fflush(stdout);
        }
        pictures = now;
    });
    watch.start(200);
    return app.exec();
}
