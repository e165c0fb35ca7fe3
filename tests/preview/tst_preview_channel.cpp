// The preview's command channel against the fake receiver's command port:
// every command's bytes, in the order queued, the scaling of positions to
// the receiver's frame, the touch-move spacing, text that cannot break out
// of its command, and a receiver that cannot be reached.
#include "preview/desktop_eventhelper.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"

#include <QMouseEvent>
#include <QWidget>
#include <QtTest>

#include <functional>

using fake::CommandPortSide;

namespace {

// The one point serves as local, scene and global position. On a release the button is named as
// the cause but no longer counted as held, as Qt itself reports it.
QMouseEvent mouse(QEvent::Type type, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    return QMouseEvent(type, pos, pos, pos, button, held, Qt::NoModifier);
}

using Send = std::function<void(desktop_eventhelper &, QWidget *)>;

} // namespace

// Lets a list of callables travel through the test table, which stores its cells by meta type. It
// has to stand at global scope, ahead of the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Send>)

class TestPreviewChannel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsReachTheReceiverInOrder_data();
    void commandsReachTheReceiverInOrder();
    void positionsAreScaledToTheReceiversFrame_data();
    void positionsAreScaledToTheReceiversFrame();
    void touchMovesAreSpacedOut();
    void unreachableReceiverGetsNothing();

private:
    // Sends through a fresh channel, stops it and returns what the receiver got.
    QByteArray sendThrough(const QList<Send> &sends, QWidget *area);

    LogCapture m_log;
    fake::FakeReceiver *m_rx = nullptr;
    CommandPortSide *m_port = nullptr;
};

// One receiver serves the whole run, so its records pile up from test to test; sendThrough allows
// for that.
void TestPreviewChannel::initTestCase()
{
    m_rx = new fake::FakeReceiver;
    m_port = m_rx->make<CommandPortSide>();
}

// Queues the calls from this thread while the channel's own thread does the sending, so the bytes
// may be read only after the stop and after the receiver has seen the connection close.
QByteArray TestPreviewChannel::sendThrough(const QList<Send> &sends, QWidget *area)
{
    m_port->received.clear();
    // Events of earlier rows are still recorded, so the wait below counts from here: with 4
    // already there it waits for 6, a connect and a close more. If it runs out, the byte
    // comparison in the caller decides.
    const int connects = m_port->events.count();
    desktop_eventhelper channel(m_rx->address());
    channel.startWork();
    for (const Send &s : sends)
        s(channel, area);
    // Everything queued before the stop goes out before the thread ends.
    channel.stopWork();
    // One connection, closed after the last command.
    m_port->events.waitFor([&](const QList<fake::Record> &r) { return r.size() >= connects + 2; }, hang::kBoundMs);
    return m_port->allBytes();
}

// Each row pairs calls with the exact bytes they must produce. Whether a command closes with an
// empty line differs from one to the next, even between the two senders of KEYEVENT, so the line
// ends are part of what is checked.
void TestPreviewChannel::commandsReachTheReceiverInOrder_data()
{
    QTest::addColumn<QList<Send>>("sends");
    QTest::addColumn<QByteArray>("expected");
    auto one = [](Send s) { return QList<Send>{std::move(s)}; };
    QTest::newRow("menu key, no empty line") << one([](desktop_eventhelper &c, QWidget *) { c.sendMenuKeyEvent(3); })
                                             << QByteArray("KEYEVENT\r\n3\r\n");
    QTest::newRow("text field key") << one([](desktop_eventhelper &c, QWidget *) { c.keySendEvent(67); })
                                    << QByteArray("KEYEVENT\r\n67\r\n\r\n");
    QTest::newRow("start and stop mirroring")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *) { c.sendStartTvMirror(); },
                       [](desktop_eventhelper &c, QWidget *) { c.sendStopTvMirror(); }}
        << QByteArray("TVMirrorStart\r\n0\r\nTVMirrorStop\r\n0\r\n");
    QTest::newRow("draw on, off, clear")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *) { c.sendDrawState(true); },
                       [](desktop_eventhelper &c, QWidget *) { c.sendDrawState(false); },
                       [](desktop_eventhelper &c, QWidget *) { c.clearDraw(); }}
        << QByteArray("DRAW\r\n1\r\n\r\nDRAW\r\n0\r\n\r\nCLEAR\r\ntrue\r\n\r\n");
    // The colour goes out as a signed 32-bit decimal of its ARGB value: 0xFFFF0000 is 4294901760,
    // less 4294967296 gives -65536.
    QTest::newRow("pen styles red, black, white")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *) { c.sendPenStyle(int(0xFFFF0000u), 3); },
                       [](desktop_eventhelper &c, QWidget *) { c.sendPenStyle(int(0xFF000000u), 5); },
                       [](desktop_eventhelper &c, QWidget *) { c.sendPenStyle(int(0xFFFFFFFFu), 1); }}
        << QByteArray("PEN_STYLE\r\n-65536\r\n3\r\n\r\nPEN_STYLE\r\n-16777216\r\n5\r\n\r\nPEN_STYLE\r\n-1\r\n1\r\n\r\n");
    // The area is 1000 x 500 and the receiver's frame 1280 x 720, so x = 500 * 1280 / 1000 = 640
    // and y = 250 * 720 / 500 = 360. A press has code 0, a release 1.
    QTest::newRow("touch press and release")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *a) {
                           // The event is gone when the callable returns, so the channel has to
                           // take the position out of it during the call and not when the command
                           // is sent.
                           QMouseEvent e = mouse(QEvent::MouseButtonPress, QPointF(500, 250));
                           c.sendTouchPress(a, &e);
                       },
                       [](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseButtonRelease, QPointF(500, 250));
                           c.sendTouchRelease(a, &e);
                       }}
        << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\nMIRRORTOUCHEVENT\r\n1\r\n{640,360}\r\n");
    // The press goes out like a left one, but the release becomes two other commands in place of
    // code 1. Its position 110,60 scales to 140.8 and 86.4, sent as 140,86 because the fraction is
    // cut.
    QTest::newRow("right button: press, then the long press")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::RightButton);
                           c.sendTouchPress(a, &e);
                       },
                       [](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseButtonRelease, QPointF(110, 60), Qt::RightButton);
                           c.sendTouchRelease(a, &e);
                       }}
        << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{128,72}\r\nSWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{140,86}\r\n");
    // Paint commands put code and position on one line without braces: 0 for the press, 2 for a
    // move, 1 for the release. Both moves arrive although they follow at once and have the same
    // position.
    QTest::newRow("paint press, moves at one place, release")
        << QList<Send>{[](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseButtonPress, QPointF(250, 125));
                           c.sendPaintPress(a, &e);
                       },
                       [](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseMove, QPointF(250, 125));
                           c.sendPaintMove(a, &e);
                           c.sendPaintMove(a, &e); // paint moves are never dropped
                       },
                       [](desktop_eventhelper &c, QWidget *a) {
                           QMouseEvent e = mouse(QEvent::MouseButtonRelease, QPointF(250, 125));
                           c.sendPaintRelease(a, &e);
                       }}
        << QByteArray("PAINT_MSG\r\n0 320 180\r\n\r\nPAINT_MSG\r\n2 320 180\r\n\r\nPAINT_MSG\r\n2 320 180\r\n\r\n"
                      "PAINT_MSG\r\n1 320 180\r\n\r\n");
    // The count is 5 although the text takes 6 bytes in UTF-8, where the accented letter has two.
    QTest::newRow("typed text counts UTF-16 units")
        << one([](desktop_eventhelper &c, QWidget *) { c.sendInputContentEvent(QStringLiteral("h\u00e9llo")); })
        << QByteArray("CONTENT\r\n1\r\n5 h\xc3\xa9llo\r\n\r\n");
    // Line breaks and NULs from the keyboard or a paste cannot end the command early.
    QTest::newRow("typed line breaks stay inside the command")
        << one([](desktop_eventhelper &c, QWidget *) {
               // The count is taken after the line breaks and the NUL are removed: 2 for ab, 8 for
               // KEYEVENT, 1 for the 3 and 1 for the c make 12.
               c.sendInputContentEvent(QStringLiteral("ab\r\n\r\nKEYEVENT\r\n3\r\n") + QChar(0) + QStringLiteral("c"));
           })
        << QByteArray("CONTENT\r\n1\r\n12 abKEYEVENT3c\r\n\r\n");
    // Empty text is still sent, as a count of 0 and the space that follows it.
    QTest::newRow("empty text") << one([](desktop_eventhelper &c, QWidget *) { c.sendInputContentEvent(QString()); })
                                << QByteArray("CONTENT\r\n1\r\n0 \r\n\r\n");
}

void TestPreviewChannel::commandsReachTheReceiverInOrder()
{
    QFETCH(QList<Send>, sends);
    QFETCH(QByteArray, expected);
    QWidget area;
    area.resize(1000, 500);
    QCOMPARE(sendThrough(sends, &area), expected);
}

// The rows fix the order of the arithmetic: the position is first rounded to a whole pixel, then
// scaled, and the fraction is cut. The right edge gives 999 * 1280 / 1000 = 1278.72, so 1278.
void TestPreviewChannel::positionsAreScaledToTheReceiversFrame_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("middle") << QSize(1000, 500) << QPointF(500, 250) << QPoint(640, 360);
    QTest::newRow("right edge") << QSize(1000, 500) << QPointF(999, 499) << QPoint(1278, 718);
    // 0.5 becomes 1 before scaling, and 1.28 is cut to 1. Scaling first would give 0.64, cut to 0.
    QTest::newRow("halves round upward") << QSize(1000, 500) << QPointF(0.5, 1.5) << QPoint(1, 2);
    // Positions outside the area are not clamped, and the cut goes toward zero: -12.8 becomes -12,
    // not -13.
    QTest::newRow("left of the area") << QSize(1000, 500) << QPointF(-10, 20) << QPoint(-12, 28);
    QTest::newRow("below and right of it") << QSize(960, 540) << QPointF(1200, 600) << QPoint(1600, 800);
    QTest::newRow("window of 960 x 540") << QSize(960, 540) << QPointF(480, 270) << QPoint(640, 360);
}

void TestPreviewChannel::positionsAreScaledToTheReceiversFrame()
{
    QFETCH(QSize, area);
    QFETCH(QPointF, pos);
    QFETCH(QPoint, expected);
    QWidget w;
    w.resize(area);
    QCOMPARE(desktop_eventhelper::toReceiverFrame(&w, pos), expected);
}

// Relies on no earlier test here sending a touch move, as the expected bytes leave out the first
// one of the process.
void TestPreviewChannel::touchMovesAreSpacedOut()
{
    QWidget area;
    // The same size as the receiver's frame, so positions pass unchanged and x tells which move
    // arrived.
    area.resize(1280, 720);
    const auto move = [](int x) -> Send {
        // x is captured by value because the callable runs long after move() has returned.
        return [x](desktop_eventhelper &c, QWidget *a) {
            QMouseEvent e = mouse(QEvent::MouseMove, QPointF(x, 10));
            c.sendTouchMove(a, &e);
        };
    };
    const Send pause = [](desktop_eventhelper &, QWidget *) { QTest::qWait(40); };
    // The first move of the process is dropped; one well apart from the last is sent.
    const QByteArray got = sendThrough({move(1), pause, move(2), pause, move(3)}, &area);
    QCOMPARE(got, QByteArray("MIRRORTOUCHEVENT\r\n2\r\n{2,10}\r\nMIRRORTOUCHEVENT\r\n2\r\n{3,10}\r\n"));
}

void TestPreviewChannel::unreachableReceiverGetsNothing()
{
    // Nothing listens on this address's command port: the connection is refused.
    m_log.mark();
    desktop_eventhelper channel(QStringLiteral("127.0.0.9"));
    channel.startWork();
    channel.sendStartTvMirror();
    // The two waits come in this order so that the commands below are sent to a channel whose
    // thread has already ended, not to one still trying to connect.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.text().contains(QStringLiteral("eventHelper Connect 8121 failed!")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_log.text().contains(QStringLiteral("desktop_event thread exit.")), 10000);
    // Whatever comes after is dropped, not kept.
    channel.sendMenuKeyEvent(3);
    channel.sendDrawState(true);
    // Covers the mirror command from before the failure as well as the two sent after it: none may
    // stay queued.
    QCOMPARE(channel.pendingCount(), 0);
    QElapsedTimer stopping;
    stopping.start();
    channel.stopWork();
    // With the thread already gone, the stop must not sit through another connect timeout.
    QVERIFY(stopping.elapsed() < desktop_eventhelper::kConnectTimeoutMs);
}

// The tests create QWidgets, which need a QApplication; the guiless main would not provide one.
QTEST_MAIN(TestPreviewChannel)
#include "tst_preview_channel.moc"
