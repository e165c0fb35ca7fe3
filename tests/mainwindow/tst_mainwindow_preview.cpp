// The receiver's screen, camera and drawing from the main window, against the
// fake receiver in its own namespace: the VU Rodave button asks the receiver
// to mirror as its policy says (or asks first), a later policy changes or
// ends the preview, and the receiver's camera port drives the camera button:
// support, switching the feed on and off, a failed virtual camera, a stalled
// feed, a monitor that gives up, and what Disconnect ends.
#include "annotation/DrawSuspendBall.h"
#include "annotation/RemoteDrawWindow.h"
#include "app/settings.h"
#include "dialogs/DialogPublic.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/fake/fake_camera.h"
#include "platform/osversion.h"
#include "preview/CamereProMonitor.h"
#include "preview/airplay/airplay_settings.h"
#include "preview/desktop_preview_v2.h"
#include "tests/support/fake_cameracontrol.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"
#include "preview/VideoPreview.h"
#include "preview/previewtimings.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/previewtestutil.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {
using previewtest::kStart;
using previewtest::kStop;
// The line ends are part of what is expected and differ from command to command: the home key and
// CameraStop end in CRLF, CameraStart holds a bare LF before its size, and the microphone commands
// have none. Bringing them to one form would break the comparisons below.
const QByteArray kHome = "KEYEVENT\r\n3\r\n";
const QByteArray kCameraStart("CameraStart\n1280x720");
const QByteArray kMicStart("MicrophoneStart");
const QByteArray kCameraStop("CameraStop\r\n");
const QByteArray kMicStop("MicrophoneStop");

// Expected both when the button is pressed under mode 0 and when mode 0 arrives during a preview.
// It is the English text, so it depends on the translator that initTestCase installs.
const QString kRefused = QStringLiteral("Receiver has disabled this feature!");

QString messageText(QWidget *d)
{
    // isVisibleTo asks whether a label would show if the dialog did, so labels the dialog itself
    // hides are left out. The line feed after each text keeps a phrase from matching across two
    // labels.
    QString all;
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->isVisibleTo(d))
            all += l->text() + QLatin1Char('\n');
    return all;
}

// Takes the list of records rather than the recorder, so that it can serve inside a waitFor
// predicate. The key may stand anywhere in a line.
bool hasLineWith(const QList<fake::Record> &lines, const QByteArray &key)
{
    for (const fake::Record &r : lines)
        if (r.bytes.contains(key))
            return true;
    return false;
}

// A picture of the screen (under X) or of the window, for a look at the states.
void shot(QWidget *w, const QString &name)
{
    // Pending paints and layout changes are let through first, or the picture would show the state
    // before them.
    QCoreApplication::processEvents();
    // Under X, window 0 is the whole desktop, so the picture also shows what lies around or over
    // the window. On other platforms the widget draws itself and nothing else is in the picture.
    const QPixmap p = QGuiApplication::platformName() == QLatin1String("xcb")
                          ? QGuiApplication::primaryScreen()->grabWindow(0)
                          : w->grab();
    p.save(QDir::tempPath() + QStringLiteral("/mainwindow_%1.png").arg(name));
}

// Counts whole commands only: a command that merely contains the wanted bytes adds nothing, unlike
// in hasLineWith.
int countOf(const QList<QByteArray> &commands, const QByteArray &c)
{
    int n = 0;
    for (const QByteArray &x : commands)
        n += x == c;
    return n;
}
} // namespace

// Each test runs against a new fake receiver and, where it needs one, a new window, while the
// translator and the camera provider live for the whole run. The usual order is connectTo, then a
// policy or a camera switch, then checks of both the window and the bytes that reached the
// receiver. A QVERIFY that fails in a helper leaves only the helper, so a caller that must not go
// on asks QTest::currentTestFailed().
class TstMainWindowPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowsVersion_data();
    void windowsVersion();
    void receiverScreenFollowsThePolicy_data();
    void receiverScreenFollowsThePolicy();
    void openPreviewIsOnlyBroughtForward();
    void policyChangesWhilePreviewing();
    void legacyReceiverPreviewsWithoutPolicy();
    void cameraSwitchesOnAndOff();
    void doubleClickOpensTheFeedOnce();
    void failedVirtualCameraStopsTheReceiversCamera();
    void cameraGoneWhileOnClosesTheFeed();
    void stalledFeedIsAskedForAgain();
    void monitorGivingUpEndsTheFeed();
    void disconnectEndsCameraAndDrawing();
    void olderWindowsHasNoCamera();
    void drawButtonOpensThenHidesTheBall();

private:
    // Connects the window to the receiver as the connect road would; true on the connected page.
    void connectTo(bool isPro, bool previewV2);
    // Needs a connected window, since the policy travels over the JSON session.
    void setMirrorMode(int mode);
    void switchCameraOn();
    void receiverStreamsIntoThePreview();
    int connectionsOf(const fake::Recorder &events) const;

    // init sets a mark in it, so that exact line counts concern the running test alone.
    LogCapture m_log;
    // Installing a translator does not hand it over, so it is kept here for as long as windows are
    // built.
    QTranslator m_english;
    platform::InProcessCameraProvider m_cameras;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    // This pointer and the two after it are borrowed from m_rx and set again by each init; cleanup
    // ends their use together with the receiver.
    fake::JsonSessionSide *m_json = nullptr;
    fake::CommandPortSide *m_port = nullptr;
    fake::CameraControlSide *m_camera = nullptr;
    std::unique_ptr<VimblyClientMain> w;
};

// Runs once, and a failed check here keeps the tests from running at all. The network check comes
// first because the fakes need separate addresses for the PC and the receiver. The translator goes
// in before the first window is built, so that the windows take their texts in English.
void TstMainWindowPreview::initTestCase()
{
    QVERIFY(fake::inTwoHostNetwork());
    saveClientName(QStringLiteral("Test PC"));
    QVERIFY(m_english.load(QStringLiteral(":/lang/en.qm")));
    QCoreApplication::installTranslator(&m_english);
    platform::setCameraProvider(&m_cameras);
    // The receiver's key made first: the RTSP server then listens as soon as the window is there.
    QVERIFY(!airplaysettings::readOrCreateKey().isEmpty());
}

void TstMainWindowPreview::init()
{
    // A busy machine may take a while to get the first frame through.
    preview::timings().loadingTimeoutMs = 60000;
    // The provider is shared by all tests, and one of them empties its device list, so the list is
    // rebuilt from nothing each time.
    m_cameras.clearDevices();
    m_cameras.addDevice("Voro Vevivev");
    m_rx = std::make_unique<fake::FakeReceiver>();
    m_json = m_rx->make<fake::JsonSessionSide>(quint16(57395));
    auto *hb = m_rx->make<fake::HeartbeatSide>(quint16(51060));
    hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
    m_port = m_rx->make<fake::CommandPortSide>();
    // Preview commands and the keep-alive are two lines each, without an empty line.
    m_port->setLinesPerRequest(2);
    m_port->setReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("success\r\n\r\n"));
    m_camera = m_rx->make<fake::CameraControlSide>();
    // Later checks such as "exactly 1" or "exactly 5" log lines hold only if what earlier tests
    // logged stays out of the count.
    m_log.mark();
}

// Runs after failed tests too. The window goes before the receiver, so that it closes its
// connections while the other side still exists. The Windows version and the preview timings are
// global, and putting them back keeps one test's values out of the next.
void TstMainWindowPreview::cleanup()
{
    w.reset();
    m_rx.reset();
    platform::resetOsVersionForTests();
    preview::timings() = preview::Timings();
}

int TstMainWindowPreview::connectionsOf(const fake::Recorder &events) const
{
    // Closed connections still count, because their connect records stay in the list. A result of
    // 1 therefore means that no second connection was ever made, not just that one is open now.
    int n = 0;
    for (const fake::Record &r : events.all())
        n += r.what == QLatin1String("connect");
    return n;
}

void TstMainWindowPreview::connectTo(bool isPro, bool previewV2)
{
    w.reset(new VimblyClientMain());
    // The probes must be in place before checkNetwork, which then sees a wired network with the
    // fake PC address whatever the test machine has.
    w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [] { return fake::pcAddress(); });
    w->checkNetwork();
    w->show();
    w->startConnectDevices(fake::receiverAddress(), isPro, QStringLiteral("Room 9"), false, previewV2, QString());
    // Connecting needs the event loop, which the polling macro keeps running. Index 2 is the
    // connected page, and once it shows, the session state must already agree, so that is compared
    // without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(w->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 2, 15000);
    QCOMPARE(w->session().current(), int(STATUS_CONNECTED));
}

// Sends one JSON line, such as {"mirrorMode":2}, and waits until the window holds that value, so a
// click right after it meets the new policy. If the window already holds the value, the wait ends
// at once and proves nothing about the new line having been read.
void TstMainWindowPreview::setMirrorMode(int mode)
{
    m_json->sendRaw(QByteArray("{\"mirrorMode\":") + QByteArray::number(mode) + "}\n");
    QTRY_COMPARE_WITH_TIMEOUT(int(w->sessionInfo().mirrorMode), mode, 10000);
}

void TstMainWindowPreview::switchCameraOn()
{
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(btn->isEnabled(), 10000);
    // Taken before the click, so that commands from an earlier switch cannot satisfy the wait
    // below.
    const int from = m_camera->commands.count();
    btn->click();
    // The icon changes within the click itself, before the feed is open, so it is checked without
    // waiting.
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_open.png")));
    QTRY_VERIFY_WITH_TIMEOUT(w->cameraPreview()->isCameraEnabled(), hang::kBoundMs);
    // The inner wait gets 0 ms and only looks; the macro around it repeats the look and lets the
    // window's events run in between.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStart, kMicStart}, 0), 10000);
}

// The receiver answers the start as a receiver does: it connects back, sets
// up its screen stream and sends it; the preview shows the last frame.
void TstMainWindowPreview::receiverStreamsIntoThePreview()
{
    // Both helpers check for themselves, and a failure inside them only returns here, hence the
    // test after each.
    fake::ReverseRtspSide *rtsp = nullptr;
    previewtest::connectBack(m_rx.get(), 1, &rtsp);
    if (QTest::currentTestFailed())
        return;
    // The frames are numbered from 0, so of 30 frames the last one is 29, the number looked for in
    // the grabbed picture below.
    previewtest::streamPattern(m_rx.get(), 30);
    if (QTest::currentTestFailed())
        return;
    auto *area = w->livePreview()->findChild<VideoPreview *>(QStringLiteral("imageLabel"));
    QVERIFY(area);
    // Reading the number back from the drawn widget covers the whole way from the stream to the
    // screen, not just the arrival of data.
    QTRY_COMPARE_WITH_TIMEOUT(fake::PatternEncoder::identify(area->grab().toImage()), 29, 30000);
    QVERIFY(!w->livePreview()->isLoadingShown());
}

void TstMainWindowPreview::windowsVersion_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("up");
    // The line runs between 6.1 and 6.2. The 10.0 row guards the order of comparison: its minor
    // number is below 2, so a check that asked for minor >= 2 under every major would wrongly
    // refuse it.
    QTest::newRow("XP") << 5 << 1 << false;
    QTest::newRow("7") << 6 << 1 << false;
    QTest::newRow("8") << 6 << 2 << true;
    QTest::newRow("8.1 reports 6.2") << 6 << 3 << true;
    QTest::newRow("10 reports 6.2") << 10 << 0 << true;
}

void TstMainWindowPreview::windowsVersion()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, up);
    platform::OsVersion v;
    v.major = major;
    v.minor = minor;
    platform::setOsVersionForTests(v);
    // A static question that needs no window, so this test neither builds one nor connects.
    QCOMPARE(VimblyClientMain::isWin8Up(), up);
    QVERIFY(m_log.text().contains(QStringLiteral("isWin8Up  osver.dwMajorVersion ")));
}

void TstMainWindowPreview::receiverScreenFollowsThePolicy_data()
{
    QTest::addColumn<int>("mirrorMode");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("control");
    // Mode 3 has no row here, because it asks the receiver first; openPreviewIsOnlyBroughtForward
    // takes that path.
    QTest::newRow("with control") << 1 << true << true;
    QTest::newRow("view only") << 2 << true << false;
    QTest::newRow("off") << 0 << false << false;
}

void TstMainWindowPreview::receiverScreenFollowsThePolicy()
{
    QFETCH(int, mirrorMode);
    QFETCH(bool, starts);
    QFETCH(bool, control);
    connectTo(true, true);
    setMirrorMode(mirrorMode);
    QCOMPARE(w->previewControl(), static_cast<desktop_preview_control *>(w->livePreview()));
    // Created after the policy has arrived, since a policy change enters a state of its own and
    // would spoil the count of one.
    QSignalSpy states(&w->session(), &SessionStateMachine::entered);
    w->findChild<QPushButton *>("btn_tv_mirror")->click();
    // The state is entered on the click even when the policy then refuses, so this is checked
    // before the cases part.
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), int(STATUS_START_TV_MIRROR));
    if (!starts) {
        QVERIFY(w->messageDialog()->isVisible());
        QVERIFY2(messageText(w->messageDialog()).contains(kRefused), qPrintable(messageText(w->messageDialog())));
        QVERIFY(!w->livePreview()->isPreviewing());
        // No channel was opened, so no start can follow.
        QVERIFY(!w->livePreview()->hasChannel());
        QVERIFY(!m_port->allBytes().contains(kStart));
        return;
    }
    // Seeing the start in the port's bytes shows that the receiver was really asked, which
    // isPreviewing alone would not.
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStart), 10000);
    QVERIFY(w->livePreview()->isPreviewing());
    QVERIFY(w->livePreview()->isVisible());
    receiverStreamsIntoThePreview();
    if (QTest::currentTestFailed())
        return;
    shot(w->livePreview(), QStringLiteral("preview_mode_%1").arg(mirrorMode));
    // The receiver's policy decides what the preview's home key does.
    const int before = m_port->allBytes().size();
    // Entry 2 of the preview's menu is the home key. The bytes at the port only grow, so
    // mid(before) holds just what came after this press.
    w->livePreview()->onMenuClicked(2);
    if (control) {
        QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().mid(before).contains(kHome), 10000);
    } else {
        // The refusal is decided locally and shows at once. The dialog is closed again before the
        // stop is sent.
        QVERIFY(w->livePreview()->messageDialog()->isVisible());
        w->livePreview()->messageDialog()->reject();
        // The stop goes on the same channel: once it is in, a home key sent
        // before it would be too.
        w->livePreview()->stopPreview();
        QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().mid(before).contains(kStop), 10000);
        QVERIFY(!m_port->allBytes().mid(before).contains(kHome));
    }
}

void TstMainWindowPreview::openPreviewIsOnlyBroughtForward()
{
    connectTo(true, true);
    // Ask first: the receiver's answer starts the preview.
    setMirrorMode(3);
    w->findChild<QPushButton *>("btn_tv_mirror")->click();
    // The key is matched as literal bytes, including the blank after the colon, so another JSON
    // spacing from the window would not be found.
    QVERIFY(m_json->lines.waitFor([](const QList<fake::Record> &l) { return hasLineWith(l, "\"requestCast\": 9"); },
                                  10000));
    QVERIFY(w->requestDialog()->isVisible());
    QVERIFY(!w->livePreview()->isPreviewing());
    // The answer 1 grants the request. Until it comes nothing is previewed, which the check just
    // above establishes.
    m_json->sendRaw(QByteArray("{\"replyCastRequest\":1}\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w->livePreview()->isPreviewing(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStart), 10000);
    QVERIFY(!w->requestDialog()->isVisible());

    // Minimized first, so that the second click has something visible to do: it must restore the
    // window instead of asking or starting again.
    w->livePreview()->showMinimized();
    w->findChild<QPushButton *>("btn_tv_mirror")->click();
    QCOMPARE(w->session().current(), int(STATUS_START_TV_MIRROR));
    QTRY_VERIFY_WITH_TIMEOUT(!w->livePreview()->isMinimized(), hang::kBoundMs);
    // No second request, no second start, no second channel.
    QTest::qWait(500);
    // That something does not happen cannot be waited for, so the half second above gives a wrong
    // second start time to arrive before the counts are taken.
    QCOMPARE(m_port->allBytes().count(kStart), 1);
    QCOMPARE(connectionsOf(m_port->events), 1);
    int requests = 0;
    for (const fake::Record &r : m_json->lines.all())
        requests += r.bytes.contains("\"requestCast\": 9");
    QCOMPARE(requests, 1);
}

void TstMainWindowPreview::policyChangesWhilePreviewing()
{
    connectTo(true, true);
    setMirrorMode(1);
    w->findChild<QPushButton *>("btn_tv_mirror")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStart), 10000);

    // View only now: the home key is refused.
    setMirrorMode(2);
    // A policy that arrives during a preview enters its own state, and the preview itself stays
    // open under the new rule.
    QCOMPARE(w->session().current(), int(STATUS_MIRROR_MODE));
    int before = m_port->allBytes().size();
    w->livePreview()->onMenuClicked(2);
    QVERIFY(w->livePreview()->messageDialog()->isVisible());
    w->livePreview()->messageDialog()->reject();
    // Control again.
    setMirrorMode(3);
    // Mode 3 asks only before a preview starts. In one that is already running it gives control as
    // mode 1 does, so the key goes out without a request.
    w->livePreview()->onMenuClicked(2);
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().mid(before).contains(kHome), 10000);

    // Off: the preview ends and the user is told why.
    setMirrorMode(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStop), 10000);
    QVERIFY(!w->livePreview()->isPreviewing());
    QVERIFY(w->messageDialog()->isVisible());
    QVERIFY(messageText(w->messageDialog()).contains(kRefused));
    // Closed here so that a dialog seen further down can only be a new one.
    w->messageDialog()->reject();
    // Off again with nothing open: nothing to say.
    m_json->sendRaw(QByteArray("{\"mirrorMode\":1}\n{\"mirrorMode\":0}\n"));
    // The window already held mode 0, so waiting for that value would pass before the new lines
    // were read. The log tells the two apart: the first "value:: 0" came from the switch-off
    // above, the second from this send.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.count(QStringLiteral("dealCMD code: 3  value:: 0")) >= 2, 10000);
    QVERIFY(!w->messageDialog()->isVisible());

    // The receiver ending the preview itself is explained.
    emit w->livePreview()->previewStopByServerSignal();
    // The dialog is up as soon as the emit returns, so no waiting is needed.
    QVERIFY(w->messageDialog()->isVisible());
    QVERIFY2(messageText(w->messageDialog())
                 .contains(QStringLiteral("Hard-coding resources of the receiver are occupied.  Please start VU Rodave again!")),
             qPrintable(messageText(w->messageDialog())));
    shot(w->messageDialog(), QStringLiteral("preview_stopped_by_receiver"));
}

void TstMainWindowPreview::legacyReceiverPreviewsWithoutPolicy()
{
    connectTo(false, true);
    // -1 is what the session holds while no policy has been received. The click below must then
    // start the preview straight away, without a request or a refusal.
    QCOMPARE(int(w->sessionInfo().mirrorMode), -1);
    w->findChild<QPushButton *>("btn_tv_mirror")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStart), 10000);
    QVERIFY(w->livePreview()->isPreviewing());
    // Disconnect ends the preview.
    w->findChild<QPushButton *>("btn_disconnect_device")->click();
    // The stop must still reach the receiver although the same click ends the session.
    QTRY_VERIFY_WITH_TIMEOUT(m_port->allBytes().contains(kStop), 10000);
    QVERIFY(!w->livePreview()->isPreviewing());
}

void TstMainWindowPreview::cameraSwitchesOnAndOff()
{
    connectTo(true, true);
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QVERIFY(!btn->isHidden());
    QVERIFY(w->cameraMonitor());
    // The button stays disabled until the receiver's camera port has reported a camera, which
    // takes a connection and an answer.
    QTRY_VERIFY_WITH_TIMEOUT(btn->isEnabled(), 10000);
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
    QVERIFY(!w->cameraTooltipShown());
    QCOMPARE(m_camera->events.all().first().peer, fake::pcAddress());
    shot(w.get(), QStringLiteral("camera_closed"));

    switchCameraOn();
    shot(w.get(), QStringLiteral("camera_open"));
    // One binding means the virtual camera is held exactly once while the feed is on; the check
    // after the switch-off expects it to be given back.
    QCOMPARE(m_cameras.activeBindings(), 1);
    QVERIFY(m_log.text().contains(QStringLiteral("btn_camera clicked true")));
    QVERIFY(w->cameraMonitor()->isCameraRunning());

    const int from = m_camera->commands.count();
    btn->click();
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
    // The camera stops before the microphone, in the order in which they were started.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStop, kMicStop}, 0), 10000);
    // The receiver's camera stopped: the feed closes, the last picture black.
    QTRY_VERIFY_WITH_TIMEOUT(!w->cameraPreview()->isCameraEnabled(), 10000);
    QCOMPARE(m_cameras.activeBindings(), 0);
    QVERIFY(btn->isEnabled());

    // The receiver loses its camera.
    m_camera->setSupport("0");
    // No click is involved: the receiver's report alone disables the button, changes its icon and
    // brings up the tooltip.
    QTRY_VERIFY_WITH_TIMEOUT(!btn->isEnabled(), 10000);
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_disable.png")));
    QVERIFY(w->cameraTooltipShown());
    QCOMPARE(btn->toolTip(), QStringLiteral("No camera found"));
    shot(w.get(), QStringLiteral("camera_disabled"));
}

void TstMainWindowPreview::doubleClickOpensTheFeedOnce()
{
    connectTo(true, true);
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(btn->isEnabled(), 10000);
    btn->click();
    btn->click();
    // The two clicks follow each other without the event loop running, so the 50 ms timer cannot
    // fire between them and one opening serves both.
    QVERIFY(w->cameraTimer()->isActive());
    QCOMPARE(w->cameraTimer()->interval(), 50);
    QTRY_VERIFY_WITH_TIMEOUT(w->cameraPreview()->isCameraEnabled(), hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(0, {kCameraStart, kMicStart}, 0), 10000);
    // Ten times the timer's interval, enough for a second opening to show in the two counts below.
    QTest::qWait(500);
    QCOMPARE(m_log.count(QStringLiteral("set camera ready:true")), 1);
    QCOMPARE(countOf(m_camera->commandBytes(), kCameraStart), 1);
}

void TstMainWindowPreview::failedVirtualCameraStopsTheReceiversCamera()
{
    // Emptied before connecting, so the click finds no virtual camera to bind and the opening
    // fails.
    m_cameras.clearDevices();
    connectTo(true, true);
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(btn->isEnabled(), 10000);
    const int from = m_camera->commands.count();
    btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->messageDialog()->isVisible(), hang::kBoundMs);
    QVERIFY2(messageText(w->messageDialog()).contains(QStringLiteral("Failed to create VEZE camera")),
             qPrintable(messageText(w->messageDialog())));
    QVERIFY(!w->cameraPreview()->isCameraEnabled());
    // A failed opening leaves the button usable with its closed icon, so the user can try again.
    QVERIFY(btn->isEnabled());
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
    shot(w->messageDialog(), QStringLiteral("camera_open_fail"));
    // The stops go out even though no start was sent, as the count of 0 below shows. The receiver
    // thus ends with its camera off in either case.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStop, kMicStop}, 0), 10000);
    QCOMPARE(countOf(m_camera->commandBytes(), kCameraStart), 0);
}

void TstMainWindowPreview::cameraGoneWhileOnClosesTheFeed()
{
    connectTo(true, true);
    switchCameraOn();
    // Taken before the support changes, because the stops may follow at once.
    const int from = m_camera->commands.count();
    m_camera->setSupport("0");
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(!btn->isEnabled(), 10000);
    // Losing the camera counts as a full switch-off: the receiver gets both stops and the binding
    // is released, unlike the restart in stalledFeedIsAskedForAgain.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStop, kMicStop}, 0), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->cameraPreview()->isCameraEnabled(), 10000);
    QCOMPARE(m_cameras.activeBindings(), 0);
    QVERIFY(btn->styleSheet().contains(QStringLiteral("ic_camera_disable.png")));
}

void TstMainWindowPreview::stalledFeedIsAskedForAgain()
{
    connectTo(true, true);
    switchCameraOn();
    const int from = m_camera->commands.count();
    emit w->cameraPreview()->previewVezeRequestAgainSignal();
    // The restart sends its stops first and its starts only when this timer ends, so the receiver
    // has two seconds between them.
    QVERIFY(w->cameraRestartTimer()->isActive());
    QCOMPARE(w->cameraRestartTimer()->interval(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStop, kMicStop, kCameraStart, kMicStart}, 0), 15000);
    const QList<fake::Record> all = m_camera->commands.all();
    // Keeps the first stop and the last start after the signal. With a stop at 100 ms and a start
    // at 2110 ms the gap is 2010 ms, which passes; a start sent right behind the stop would give
    // nearly 0 and fail. Asking for 1500 rather than 2000 leaves room for delays in recording.
    qint64 stopAt = -1, startAt = -1;
    for (int i = from; i < all.size(); ++i) {
        if (all.at(i).bytes == kCameraStop && stopAt < 0)
            stopAt = all.at(i).atMs;
        if (all.at(i).bytes == kCameraStart)
            startAt = all.at(i).atMs;
    }
    QVERIFY2(startAt - stopAt >= 1500, qPrintable(QString::number(startAt - stopAt)));
    // A restart is no switch-off: the feed stayed open.
    QVERIFY(w->cameraPreview()->isCameraEnabled());
    QVERIFY(m_log.text().contains(QStringLiteral("Veze command request again slot")));
}

void TstMainWindowPreview::monitorGivingUpEndsTheFeed()
{
    connectTo(true, true);
    switchCameraOn();
    // The camera port goes away for good: five failed connects end the monitor.
    m_camera->close();
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(m_log.text().contains(QStringLiteral("camera thread exit")), 20000);
    // The button may change a little after the log line, so it is polled; the feed and its binding
    // must be gone by then.
    QTRY_VERIFY_WITH_TIMEOUT(!btn->isEnabled(), hang::kBoundMs);
    QVERIFY(!w->cameraPreview()->isCameraEnabled());
    QCOMPARE(m_cameras.activeBindings(), 0);
    QVERIFY(w->cameraTooltipShown());
    // Counted after the monitor has ended, when no further attempt can add to the five.
    QCOMPARE(m_log.count(QStringLiteral("camera monitor socket connect error")), 5);
}

void TstMainWindowPreview::disconnectEndsCameraAndDrawing()
{
    connectTo(true, true);
    switchCameraOn();
    w->findChild<QPushButton *>("btn_draw")->click();
    QVERIFY(w->isDrawOpen());
    QVERIFY(RemoteDrawWindow::instance()->isVisible());
    // Taken after the camera has started, so only stops caused by the disconnect can match.
    const int from = m_camera->commands.count();
    w->findChild<QPushButton *>("btn_disconnect_device")->click();
    // These checks do not wait: the click itself must close the drawing, drop the monitor and
    // release the camera before it returns.
    QCOMPARE(w->session().current(), int(STATUS_DISCONNECT));
    QVERIFY(!w->isDrawOpen());
    QVERIFY(!DrawSuspendBall::instance()->isVisible());
    QVERIFY(!w->cameraMonitor());
    QVERIFY(!w->cameraPreview()->isCameraEnabled());
    QCOMPARE(m_cameras.activeBindings(), 0);
    QVERIFY(m_log.text().contains(QStringLiteral("disconnect to stop camera")));
    // The receiver was told before the monitor went.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->waitForSequence(from, {kCameraStop, kMicStop}, 0), hang::kBoundMs);
    // The predicate tests for an empty list first, since last() on one is not allowed. Asking for
    // the last record rather than any makes sure that no new connection followed.
    QVERIFY(m_camera->events.waitFor(
        [](const QList<fake::Record> &r) { return !r.isEmpty() && r.last().what == QLatin1String("disconnect"); }, 10000));
    // The ended monitor's last report leaves the button as construction did.
    auto *btn = w->findChild<QPushButton *>("btn_camera");
    QTRY_VERIFY_WITH_TIMEOUT(!btn->isEnabled(), hang::kBoundMs);
    QVERIFY(!w->cameraTimer()->isActive());
    // The drawing window is a single shared instance that outlives this test's window, so the
    // board is put away for the next test.
    RemoteDrawWindow::instance()->LocalShowDrawBoard(false);
}

void TstMainWindowPreview::olderWindowsHasNoCamera()
{
    platform::OsVersion seven;
    seven.major = 6;
    seven.minor = 1;
    // Must come before connectTo, which builds the window: the version decides whether the window
    // gets a camera button and a monitor.
    platform::setOsVersionForTests(seven);
    connectTo(true, true);
    QVERIFY(w->findChild<QPushButton *>("btn_camera")->isHidden());
    QVERIFY(!w->cameraMonitor());
    // A full second for a connection to the camera port that must not come.
    QTest::qWait(1000);
    QCOMPARE(connectionsOf(m_camera->events), 0);
}

void TstMainWindowPreview::drawButtonOpensThenHidesTheBall()
{
    // Built directly and left unconnected, because drawing on the PC needs no receiver.
    w.reset(new VimblyClientMain());
    auto *draw = w->findChild<QPushButton *>("btn_draw");
    draw->click();
    QVERIFY(w->isDrawOpen());
    QVERIFY(RemoteDrawWindow::instance()->isVisible());
    // The second click closes the drawing, and the floating ball must not stay behind on the
    // screen.
    draw->click();
    QVERIFY(!w->isDrawOpen());
    QVERIFY(!DrawSuspendBall::instance()->isVisible());
    RemoteDrawWindow::instance()->LocalShowDrawBoard(false);
}

QTEST_MAIN(TstMainWindowPreview)
#include "tst_mainwindow_preview.moc"
