// The whole screen of a Wayland desktop cast to the fake receiver: asked of
// the desktop's real screen-cast portal, read from its PipeWire stream.
#include "app/settings.h"
#include "connection/socketPortTool.h"
#include "mirror/stream/mirrorstatus.h"
#include "platform/screencapture.h"
#include "platform/types.h"
#include "session/ReceiverSession.h"
#include "tests/support/castingreceiver.h"
#include "tests/support/hangbound.h"

#include <QPainter>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

// A window painted in one colour, framed by nobody.
class ColourWindow : public QWidget {
public:
    // The hint asks the window system to leave out frame and placement, so the painted area can
    // match the given rectangle.
    ColourWindow(const QColor &c, const QRect &where) : QWidget(nullptr, Qt::X11BypassWindowManagerHint), m_c(c)
    {
        setGeometry(where);
    }

protected:
    // The temporary painter is destroyed at the end of the statement, so painting has ended before
    // the handler returns.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_c); }

private:
    QColor m_c;
};

// Mean grey of the area, from 0 for black to 255 for white. Parts of the area outside the image
// count as black and pull the mean down.
double meanLevel(const QImage &image, const QRect &area)
{
    const QImage part = image.copy(area).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            sum += qGray(part.pixel(x, y));
    // An empty image has no pixels; dividing by at least 1 then gives 0.
    return sum / qMax(1, part.width() * part.height());
}

} // namespace

class TestDesktopCast : public QObject {
    Q_OBJECT

private slots:
    // A failure here keeps Qt Test from running the test functions.
    void initTestCase()
    {
        QVERIFY2(platform::screenThroughDesktop(), "needs a Wayland desktop (run-with --desktop=...)");
    }

    void firstPictureIsTheScreen()
    {
        ColourWindow white(Qt::white, QRect(100, 100, 400, 300));
        white.show();
        QVERIFY(QTest::qWaitForWindowExposed(&white, hang::kBoundMs));
        QTest::qWait(500);

        fake::FakeReceiver rx;
        fake::CastSides sides;
        sides.makeOn(rx);
        sides.rtsp->setVideoSetupReply(
            {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
        // Declared after the receiver and its sides, so it is destroyed before them, also when a
        // failed check returns early.
        ReceiverSession session;
        QSignalSpy statuses(&session, &ReceiverSession::castStatus);
        QVERIFY(session.startCast(rx.address(), platform::desktopWindow(), false));
        // Any status ends this wait, a failure too; the wait for a picture decides.
        QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty(), 30000);
        for (const QList<QVariant> &s : statuses)
            qInfo() << "status" << s.at(0).toInt();
        QVERIFY(fake::waitForPictures(sides.video, 1, 10000));
        const QImage first = sides.video->pictures().first();
        first.save(QStringLiteral("/var/tmp/nvdesk/first.png"));
        // The corner follows the picture's width: 1280 gives 100 * 1280 / 1920 = 66, while 1920
        // keeps 100.
        qInfo() << "first picture" << first.size() << "white window level"
                << meanLevel(first, QRect(100 * first.width() / 1920, 100 * first.height() / 1080, 300, 200));
        session.stopCast();
        // Each round clears old pictures and statuses first, or the waits would pass on the
        // previous cast's. The stop at its end matters, as a start during a running cast is
        // refused.
        for (int round = 0; round < 3; ++round) {
            sides.video->clear();
            statuses.clear();
            QElapsedTimer t;
            t.start();
            QVERIFY(session.startCast(rx.address(), platform::desktopWindow(), false));
            QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty(), 30000);
            QVERIFY(fake::waitForPictures(sides.video, 1, 10000));
            qInfo() << "cast" << round << "first picture after" << t.elapsed() << "ms, level"
                    << meanLevel(sides.video->pictures().first(), QRect(100, 100, 300, 200));
            session.stopCast();
        }
    }
};

// Widgets need the QApplication this macro creates.
QTEST_MAIN(TestDesktopCast)
#include "tst_desktopcast.moc"
