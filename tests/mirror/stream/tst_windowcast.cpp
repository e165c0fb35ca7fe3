// Sharing one application window with the fake receiver (192.0.2.2): the
// decoded pictures show the window, also while another window covers it,
// and closing the window ends the cast with status -261. Windows come in any
// size, not only in whole 16-pixel blocks.
#include "tests/support/helperwindows.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/types.h"
#include "tests/support/pulsetools.h"
#include "tests/support/casttestutil.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"

#include <QtTest>

#include <memory>

using sessiontest::matchOfLast;

// The receiver and its sinks are built once and shared by both rows, while each row makes its own
// window and session.
class TestWindowCast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowIsSharedAndClosingEndsTheCast_data();
    void windowIsSharedAndClosingEndsTheCast();

private:
    Display *m_dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    // Borrowed from m_rx, as are the two sinks below; these pointers are not valid after m_rx is
    // reset.
    fake::RtspSessionSide *m_rtsp = nullptr;
    fake::FakeVideoSink *m_video = nullptr;
    fake::AudioSink *m_audio = nullptr;
    // A member rather than a local, so that cleanupTestCase can still stop a cast when a check
    // fails and leaves the test function early.
    std::unique_ptr<desktop_rtsp> m_session;
};

void TestWindowCast::initTestCase()
{
    QVERIFY(fake::inTwoHostNetwork());
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    sessiontest::paintScreen(m_dpy, 1);
    sessiontest::setIni(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 10);
    QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
    pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
    m_rx = std::make_unique<fake::FakeReceiver>();
    m_rtsp = m_rx->make<fake::RtspSessionSide>();
    m_video = m_rx->make<fake::FakeVideoSink>();
    m_audio = m_rx->make<fake::AudioSink>();
    m_rx->make<fake::CursorSink>();
    m_rx->make<fake::ReverseControl>();
    m_rtsp->setVideoSetupReply(
        fake::RtspSessionSide::Reply{fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "1"), {}, 0, false, false});
    // The reply carries the audio sink's port, so the sink has to exist before this is set.
    m_rtsp->setAudioSetupReply(fake::RtspSessionSide::Reply{
        fake::RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050), {}, 0, false, false});
}

void TestWindowCast::cleanupTestCase()
{
    // The session is stopped and destroyed while the receiver it talks to still exists; the
    // display is closed last.
    if (m_session)
        m_session->stopRTSP();
    m_session.reset();
    m_rx.reset();
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

void TestWindowCast::windowIsSharedAndClosingEndsTheCast_data()
{
    QTest::addColumn<QRect>("window");
    // 800x448 is exactly 50 by 28 blocks of 16 pixels. 482x282 leaves 2 and 10 pixels over, so its
    // coded picture needs cropping.
    QTest::newRow("800x448") << QRect(200, 150, 800, 448);
    QTest::newRow("482x282") << QRect(200, 150, 482, 282);
}

void TestWindowCast::windowIsSharedAndClosingEndsTheCast()
{
    QFETCH(QRect, window);
    // The sink outlives a row. Without this, the last picture of the previous window could be
    // compared with the new one.
    m_video->clear();
    const Window w = helperwin::make(m_dpy, window, "Shared window", "Editor");
    helperwin::paint(m_dpy, w, window.width(), window.height(), 3);
    QList<int> statuses;
    m_session = std::make_unique<desktop_rtsp>(m_rx->address().toLatin1().constData(), HWND(w), false);
    // Connected before startRTSP so that the first status cannot be missed. The whole list is
    // compared later, so a repeated or unexpected status fails the test too.
    connect(m_session.get(), &desktop_rtsp::notifyStatus, this, [&statuses](int code) { statuses << code; });
    m_session->startRTSP();
    QTRY_COMPARE_WITH_TIMEOUT(statuses, QList<int>{0}, 15000);
    // Painted again now that the grabber keeps the window's picture apart.
    helperwin::paint(m_dpy, w, window.width(), window.height(), 3);
    const QImage want = helperwin::picture(window.size(), 3);
    // Video coding is lossy, hence a threshold in dB instead of equal pixels.
    QTRY_VERIFY_WITH_TIMEOUT(matchOfLast(m_video, want) >= 30.0, 15000);
    // For the second row this must be 482x282, not the 496x288 of whole blocks.
    QCOMPARE(m_video->pictures().last().size(), window.size());

    // Covered by a flat window and moved: the receiver still sees the window's own picture.
    const Window over = helperwin::cover(m_dpy, window.adjusted(-20, -20, 20, 20), 0xff00ff);
    // The cover reaches 20 pixels beyond the old position on each side, so after this move it
    // still hides most of the window. Pixels taken from the screen would be largely the cover's
    // colour and fail the match.
    XMoveWindow(m_dpy, w, 300, 200);
    XSync(m_dpy, False);
    // Ten more pictures than were seen so far are awaited, so that the one compared next is not
    // left over from before the window was covered.
    const int seen = m_video->pictures().size();
    QVERIFY(m_video->waitFor([seen](const QList<fake::VideoPacket> &ps) {
        int pictures = 0;
        for (const auto &p : ps)
            pictures += p.picture >= 0;
        return pictures >= seen + 10;
    }, 20000));
    const double covered = matchOfLast(m_video, want);
    QVERIFY2(covered >= 30.0, qPrintable(QStringLiteral("%1 dB").arg(covered)));
    QCOMPARE(m_video->decodeErrors(), 0);

    // Closing the shared window ends the cast.
    XDestroyWindow(m_dpy, w);
    // Xlib buffers requests; this makes sure the server has handled the destruction before the
    // wait for the status begins.
    XSync(m_dpy, False);
    QTRY_COMPARE_WITH_TIMEOUT(statuses, (QList<int>{0, -261}), 10000);
    m_session->stopRTSP();
    m_session.reset();
    XDestroyWindow(m_dpy, over);
    XSync(m_dpy, False);
}

QTEST_MAIN(TestWindowCast)
#include "tst_windowcast.moc"
