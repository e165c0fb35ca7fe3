// Reverse input end to end: the fake receiver's reverse-control sender in the
// receiver's namespace writes events; pointercontrl on the PC applies them to
// Xvfb (read back with XQueryPointer and a test window) or to a recorder.
#include "kits/servicecontroller.h"
#include "mirror/input/desktop_mouse.h"
#include "mirror/input/pointercontrl.h"
#include "platform/fake/input_osk_recorder.h"
#include "platform/fake/input_recorder.h"
#include "tests/mirror/input/inputtestwidget.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QUdpSocket>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "tests/support/x11undef.h"

#include <memory>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using fake::ReverseControl;
using platform::InputRecord;
using platform::RecordingInjector;

namespace {
// One 8-byte event in the default form. The little-endian form needs one more argument, so tests
// of type 6 call ReverseControl::event() directly. The last value, c, carries the wheel amount or
// the character code where the type has one.
QByteArray ev(quint8 type, quint8 action, quint16 a, quint16 b, quint16 c = 0)
{
    return ReverseControl::event(type, action, a, b, c);
}
// The tests use type 4 for X keysyms and type 7 for key codes, two separate numberings: 'a' is
// 0x61 in the first and 0x9E in the second.
QByteArray key(quint8 type, bool down, quint32 value) { return ReverseControl::keyEvent(type, down, value); }

// A child process of the nobody account holding a UDP port on loopback; 0 when it could not.
pid_t boundByAnotherUser(quint16 port)
{
    // The child reports through this pipe whether it holds the port. The parent waits for that
    // byte, so the port is already taken when the function returns a process id.
    int ready[2];
    if (::pipe(ready) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork in a threaded program.
        char ok = 0;
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Without the right to switch accounts ok stays 0 and the caller gets 0.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        }
        // _exit() skips the exit handlers and buffered output copied from the parent. On success
        // the child stays in the loop below, because the port is held for as long as its socket is
        // open.
        if (::write(ready[1], &ok, 1) != 1 || !ok)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its own write end by now, so a child that dies before reporting makes
    // read() return 0 instead of blocking. After a failed fork child is -1 and nothing is read.
    const bool told = child > 0 && ::read(ready[0], &ok, 1) == 1 && ok;
    ::close(ready[0]);
    // Reaps a child that could not bind. The test for child > 0 matters, since kill(-1, ...) would
    // signal every process this one may signal.
    if (!told && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // On success the caller takes over the child and has to kill it and wait for it, which also
    // frees the port.
    return told ? child : 0;
}

// Asks the X server itself, over a connection of its own, so the answer does not depend on what Qt
// has processed. The root window is queried, so the position is in screen pixels; the tests poll
// this until it matches.
QPoint pointer()
{
    Display *d = XOpenDisplay(nullptr);
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return QPoint(rx, ry);
}
} // namespace

// Each test runs between init() and cleanup() with a new receiver. It calls connectInput() when
// its recorder, window or bound ports are ready, then sends events through sendAndWait(). Results
// are read from a RecordingInjector if the test made one, otherwise from the window or the pointer
// on the X display.
class TestPointerControl : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeReceiver> rx;
    // Handed out by rx->make() and not deleted here; cleanup() clears it once rx is gone.
    ReverseControl *ctl = nullptr;
    // Declared after rx, so that it would also be destroyed before the receiver it talks to.
    std::unique_ptr<pointercontrl> input;

    // The PC connects out to the receiver's reverse-control port.
    void connectInput()
    {
        // Creating the object is enough to start the connection; no separate start call follows.
        input = std::make_unique<pointercontrl>(rx->address());
        QVERIFY(ctl->waitForClient(hang::kBoundMs));
        // Nothing has been sent yet, so the first record comes from the connection itself and its
        // peer must be the PC's address.
        QCOMPARE(ctl->events.all().first().peer, fake::pcAddress());
    }
    // Sends whole events and waits until the PC has counted them: 24 bytes raise eventsRead() by
    // 3. Ignored events count too. The length should be a multiple of 8, as a remainder would
    // become the start of the next event. Several tests check state as soon as this returns, so
    // the count must not run ahead of the handling.
    void sendAndWait(const QByteArray &bytes)
    {
        const quint64 before = input->eventsRead();
        QVERIFY(ctl->send(bytes));
        QTRY_COMPARE_WITH_TIMEOUT(input->eventsRead(), before + quint64(bytes.size() / 8), hang::kBoundMs);
    }
    // The window bypasses the window manager, so nobody else gives it the keyboard focus; it has
    // to ask. Keys sent before it is active would not reach it.
    void showFocused(InputTestWidget &w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));
    }

private slots:
    void init()
    {
        // A process-wide switch that one test turns off, so each test starts with it on again.
        gTouchAble = true;
        rx = std::make_unique<fake::FakeReceiver>();
        ctl = rx->make<ReverseControl>();
        QVERIFY(ctl->isListening());
    }
    void cleanup()
    {
        // The PC side ends first, while its receiver still exists. noReceiverNoHang() calls this
        // in the middle of a test; the second run at its end then resets whatever that test left.
        input.reset();
        rx.reset();
        ctl = nullptr;
    }

    void moveLandsOnScaledPixel_data()
    {
        QTest::addColumn<QPoint>("ref");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("centre") << QPoint(960, 540) << QPoint(960, 540);
        QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
        // 1920 is still a valid reference value, but the last pixel column is 1919, so the result
        // is clamped. 1921 is refused instead, see badEventsAreIgnored_data().
        QTest::newRow("far edge stays on the screen") << QPoint(1920, 1080) << QPoint(1919, 1079);
        QTest::newRow("odd") << QPoint(333, 777) << QPoint(333, 777);
    }
    void moveLandsOnScaledPixel()
    {
        QFETCH(QPoint, ref);
        QFETCH(QPoint, expected);
        connectInput();
        sendAndWait(ev(5, 3, quint16(ref.x()), quint16(ref.y())));
        // Polled, because reading the event and the server moving the pointer are separate steps.
        QTRY_COMPARE_WITH_TIMEOUT(pointer(), expected, hang::kBoundMs);
        // The little-endian form moves the same way.
        sendAndWait(ReverseControl::event(6, 2, 10, 20, 0, true));
        // The byte order shows here: 10 with its bytes swapped is 0x0A00 = 2560, beyond the 1920
        // reference, and would not bring the pointer to x = 10.
        QTRY_COMPARE_WITH_TIMEOUT(pointer(), QPoint(10, 20), hang::kBoundMs);
    }

    void clicksReachTheWindow()
    {
        InputTestWidget w;
        showFocused(w);
        connectInput();
        sendAndWait(ev(5, 3, 300, 200));
        sendAndWait(ev(5, 5, 300, 200)); // left click
        // One click event makes both a press and a release. Waiting for the release means the
        // press is already in the list. The window keeps its history, so the expected counts go 1,
        // 2, 3.
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::MouseButtonRelease).size(), 1, hang::kBoundMs);
        QCOMPARE(w.ofType(QEvent::MouseButtonPress).first().button, Qt::LeftButton);
        QCOMPARE(w.ofType(QEvent::MouseButtonPress).first().pos, QPoint(300, 200));
        sendAndWait(ev(5, 4, 300, 200)); // right click
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::MouseButtonRelease).size(), 2, hang::kBoundMs);
        QCOMPARE(w.ofType(QEvent::MouseButtonPress).last().button, Qt::RightButton);
        // Press and release as separate events (little-endian form).
        sendAndWait(ReverseControl::event(6, 0, 400, 100, 0, true));
        sendAndWait(ReverseControl::event(6, 1, 410, 100, 0, true));
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::MouseButtonRelease).size(), 3, hang::kBoundMs);
        // The release carries its own position: the button went down at x = 400 and comes up at
        // 410, so the event moves the pointer as well.
        QCOMPARE(w.ofType(QEvent::MouseButtonRelease).last().pos, QPoint(410, 100));
    }

    void wheelScrolls()
    {
        InputTestWidget w;
        showFocused(w);
        connectInput();
        sendAndWait(ev(5, 3, 500, 500));
        // Type 5 wheel amounts are multiplied by 25: 24 * 25 = 600, and 600 / 120 = 5 notches. X
        // reports each notch as a separate button click, hence five wheel events.
        sendAndWait(ev(5, 8, 500, 500, 24)); // 600: five notches away from the user
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::Wheel).size(), 5, hang::kBoundMs);
        for (const SeenEvent &e : w.ofType(QEvent::Wheel))
            QVERIFY(e.wheelY > 0);
        // Type 6 amounts are not scaled: 240 / 120 = 2 notches, which brings the total from 5 to
        // 7.
        sendAndWait(ReverseControl::event(6, 3, 500, 500, 240, true)); // two notches towards the user
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::Wheel).size(), 7, hang::kBoundMs);
        QVERIFY(w.ofType(QEvent::Wheel).last().wheelY < 0);
    }

    void keysAndTextArrive_data()
    {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("keysym a") << (key(4, true, 'a') + key(4, false, 'a')) << int(Qt::Key_A) << QStringLiteral("a");
        QTest::newRow("keysym Return") << (key(4, true, 0xFF0D) + key(4, false, 0xFF0D)) << int(Qt::Key_Return)
                                       << QStringLiteral("\r");
        QTest::newRow("keysym Left") << (key(4, true, 0xFF51) + key(4, false, 0xFF51)) << int(Qt::Key_Left) << QString();
        QTest::newRow("key code 0x9E") << (key(7, true, 0x9E) + key(7, false, 0x9E)) << int(Qt::Key_A) << QStringLiteral("a");
        // A single text event gives both press and release, unlike the key rows, which send two
        // events. The 0 for the key means that only the text is compared.
        QTest::newRow("text e acute") << ev(3, 0, 0, 0, 0x00E9) << 0 << QStringLiteral("\u00E9");
        QTest::newRow("text euro") << ev(3, 0, 0, 0, 0x20AC) << 0 << QStringLiteral("\u20AC");
        QTest::newRow("text z") << ev(3, 0, 0, 0, 'z') << int(Qt::Key_Z) << QStringLiteral("z");
    }
    void keysAndTextArrive()
    {
        QFETCH(QByteArray, events);
        QFETCH(int, qtKey);
        QFETCH(QString, text);
        InputTestWidget w;
        showFocused(w);
        connectInput();
        sendAndWait(events);
        // The release comes last, so once it is there the number of presses is final and can be
        // compared without polling.
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::KeyRelease).size(), 1, hang::kBoundMs);
        const QList<SeenEvent> presses = w.ofType(QEvent::KeyPress);
        QCOMPARE(presses.size(), 1);
        QCOMPARE(presses.first().text, text);
        // 0 marks characters for which the row expects no particular Qt key.
        if (qtKey)
            QCOMPARE(presses.first().key, qtKey);
    }

    void typedTextInARow()
    {
        // Several characters without keys of their own, one after another.
        InputTestWidget w;
        showFocused(w);
        connectInput();
        // Five characters that each fit in one UTF-16 unit, so each takes exactly one event and
        // word.size() is also the number of key releases to wait for.
        const QString word = QStringLiteral("\u00E9\u00FC\u20AC\u00DF\u0416");
        QByteArray events;
        for (QChar c : word)
            events += ev(3, 0, 0, 0, c.unicode());
        sendAndWait(events);
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::KeyRelease).size(), word.size(), hang::kBoundMs);
        QString typed;
        for (const SeenEvent &e : w.ofType(QEvent::KeyPress))
            typed += e.text;
        // Joined in the order of the presses, so a lost, doubled, swapped or wrongly translated
        // character makes the comparison fail.
        QCOMPARE(typed, word);
    }

    // The connection is a byte stream and an event is 8 bytes, so the reader has to cut events out
    // of whatever pieces arrive. The recorder's count rises 2, 3, 4, 5 over the steps.
    void eventsAreReadWhole()
    {
        RecordingInjector rec;
        connectInput();
        // Two events in one segment.
        sendAndWait(ev(5, 3, 10, 10) + ev(5, 3, 20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 2, hang::kBoundMs);
        // One event across two segments: nothing until the last byte is there.
        const QByteArray e = ev(5, 3, 30, 30);
        // 5 of 8 bytes; sendAndWait() does not fit here because it counts whole events.
        QVERIFY(ctl->send(e.left(5)));
        // Success is the wait running out: for 300 ms the count must stay at the 2 events read so
        // far.
        QVERIFY(!QTest::qWaitFor([&] { return input->eventsRead() > 2; }, 300));
        QVERIFY(ctl->send(e.mid(5)));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 3, hang::kBoundMs);
        QCOMPARE(rec.records().last().x, 30);
        // One and a half events, then the rest.
        QVERIFY(ctl->send(ev(5, 3, 40, 40) + e.left(3)));
        // 8 + 3 bytes arrived: the first event is applied at once and the 3 bytes are kept until
        // the other 5 follow.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 4, hang::kBoundMs);
        QVERIFY(ctl->send(e.mid(3)));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 5, hang::kBoundMs);
    }

    void pointerFlags_data()
    {
        using namespace platform;
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("wheel");
        // The flags are a sum of bits, with 0x8000 in all rows: 1 is move, 2 and 4 are left down
        // and up, 8 and 0x10 right down and up, 0x20 and 0x40 the middle button, 0x800 the wheel.
        // Move with left up is 0x8000 + 1 + 4 = 0x8005.
        QTest::newRow("5/0 move, left up") << ev(5, 0, 1, 1) << 0x8005u << 0;
        QTest::newRow("5/1 left down, no move") << ev(5, 1, 1, 1) << 0x8002u << 0;
        QTest::newRow("5/2 middle click") << ev(5, 2, 1, 1) << 0x8060u << 0;
        QTest::newRow("5/3 move") << ev(5, 3, 1, 1) << 0x8001u << 0;
        QTest::newRow("5/4 right click") << ev(5, 4, 1, 1) << 0x8018u << 0;
        QTest::newRow("5/5 left click") << ev(5, 5, 1, 1) << 0x8006u << 0;
        // 2 * 25 = 50. Type 5 wheel events leave out the move bit (0x8800), while those of type 6
        // set it (0x8801).
        QTest::newRow("5/8 wheel 2") << ev(5, 8, 1, 1, 2) << 0x8800u << 50;
        QTest::newRow("5/16 wheel 2") << ev(5, 16, 1, 1, 2) << 0x8800u << -50;
        QTest::newRow("6/0 move, left down") << ReverseControl::event(6, 0, 1, 1, 0, true) << 0x8003u << 0;
        QTest::newRow("6/1 move, left up") << ReverseControl::event(6, 1, 1, 1, 0, true) << 0x8005u << 0;
        QTest::newRow("6/2 move") << ReverseControl::event(6, 2, 1, 1, 0, true) << 0x8001u << 0;
        // The amount is taken as it is, and action 3 turns the sign. Mind action 16: it scrolls
        // down in type 5 (-50) but up in type 6 (+120).
        QTest::newRow("6/3 wheel 120") << ReverseControl::event(6, 3, 1, 1, 120, true) << 0x8801u << -120;
        QTest::newRow("6/4 move, right down") << ReverseControl::event(6, 4, 1, 1, 0, true) << 0x8009u << 0;
        QTest::newRow("6/8 move, right up") << ReverseControl::event(6, 8, 1, 1, 0, true) << 0x8011u << 0;
        QTest::newRow("6/16 wheel 120") << ReverseControl::event(6, 16, 1, 1, 120, true) << 0x8801u << 120;
    }
    void pointerFlags()
    {
        QFETCH(QByteArray, event);
        QFETCH(unsigned, flags);
        QFETCH(int, wheel);
        RecordingInjector rec;
        connectInput();
        sendAndWait(event);
        // A click sets its down and up bits in one record, so one record is expected for each row.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(rec.records().first().flags, flags);
        QCOMPARE(rec.records().first().wheelData, wheel);
    }

    void normalisedCoordinates()
    {
        QCOMPARE(platform::normalizedMouseCoordinate(0, 1920), 0);
        // The results fit x * 65535 / (width - 1), which puts the last pixel at the end of the
        // range. For x = 1920 that is 1920 * 65535 / 1919 = 65569.15, cut to 65569: the function
        // does not clamp, so its caller has to.
        QCOMPARE(platform::normalizedMouseCoordinate(1919, 1920), 65535);
        // What a full-width reference pixel would give without clamping.
        QCOMPARE(platform::normalizedMouseCoordinate(1920, 1920), 65569);
    }

    void heldButtonPausesCursorChannel()
    {
        RecordingInjector rec;
        desktop_mouse mouse(rx->address()); // never started: only its pause flag is looked at
        connectInput();
        // The link is a plain pointer to a local object, while input lives on until cleanup();
        // hence the unlinking near the end of the test.
        input->setMouse(&mouse);
        sendAndWait(ReverseControl::event(6, 0, 5, 5, 0, true)); // left down
        QVERIFY(mouse.isPaused());
        sendAndWait(ReverseControl::event(6, 2, 6, 6, 0, true)); // move with the button held
        QVERIFY(mouse.isPaused());
        sendAndWait(ReverseControl::event(6, 1, 7, 7, 0, true)); // left up
        QVERIFY(!mouse.isPaused());
        sendAndWait(ev(5, 1, 5, 5)); // left down
        QVERIFY(mouse.isPaused());
        // Sent while the pause from the event before is still in force, so this shows that a click
        // ends a pause and does not leave one behind.
        sendAndWait(ev(5, 5, 5, 5)); // a click pauses and resumes at once
        QVERIFY(!mouse.isPaused());
        input->setMouse(nullptr);
        sendAndWait(ev(5, 1, 5, 5)); // unlinked: left alone
        // With the link gone, a left down that would have paused the channel before leaves the
        // flag as it was.
        QVERIFY(!mouse.isPaused());
    }

    void touchSequences()
    {
        using namespace platform;
        RecordingInjector rec;
        connectInput();
        // Reference (960, 540) is pixel (960, 540) on this 1920 x 1080 screen.
        sendAndWait(ev(2, 0, 960, 540)); // first finger down
        // One first-finger-down event makes three injections in a fixed order: up, down, update.
        // Later events in this test make one or none.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 3, hang::kBoundMs);
        QList<InputRecord> r = rec.records();
        QCOMPARE(r[0].contacts.size(), 1);
        QCOMPARE(r[0].contacts[0].pointerFlags, unsigned(TouchUp));
        QCOMPARE(r[1].contacts[0].pointerFlags, unsigned(TouchDown));
        QCOMPARE(r[2].contacts[0].pointerFlags, unsigned(TouchUpdate));
        const TouchContact c = r[1].contacts[0];
        QCOMPARE(c.pointerId, 0);
        QCOMPARE(QPoint(c.x, c.y), QPoint(960, 540));
        // Two pixels to each side of the contact: 960 - 2 = 958 to 960 + 2 = 962, and 538 to 542.
        // A QRect made from two points includes both corners.
        QCOMPARE(c.contactArea, QRect(QPoint(958, 538), QPoint(962, 542)));
        QCOMPARE(c.touchMask, 7u);
        QCOMPARE(c.orientation, 90);
        QCOMPARE(c.pressure, 320);

        rec.clear();
        sendAndWait(ev(2, 4, 970, 545)); // first finger moves
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(rec.records()[0].contacts[0].pointerFlags, unsigned(TouchUpdate));
        QCOMPARE(rec.records()[0].contacts[0].x, 970);
        // The area stays where the finger went down; only the contact's x and y follow the move to
        // (970, 545).
        QCOMPARE(rec.records()[0].contacts[0].contactArea, QRect(QPoint(958, 538), QPoint(962, 542)));

        rec.clear();
        sendAndWait(ev(2, 2, 100, 100)); // second finger down: both contacts
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        r = rec.records();
        // With two fingers down each injection lists both contacts, the first finger at index 0
        // and the second at index 1.
        QCOMPARE(r[0].contacts.size(), 2);
        QCOMPARE(r[0].contacts[1].pointerId, 1);
        QCOMPARE(r[0].contacts[1].pointerFlags, unsigned(TouchDown));

        rec.clear();
        // Makes no record of its own, but the position is kept: the second finger's move below
        // reports the first contact at x = 980.
        sendAndWait(ev(2, 4, 980, 550)); // first finger moves while two are down: nothing
        sendAndWait(ev(2, 5, 110, 110)); // second finger moves: both updated
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        r = rec.records();
        QCOMPARE(r[0].contacts[0].pointerFlags, unsigned(TouchUpdate));
        QCOMPARE(r[0].contacts[0].x, 980);
        QCOMPARE(r[0].contacts[1].pointerFlags, unsigned(TouchUpdate));
        QCOMPARE(r[0].contacts[1].x, 110);

        rec.clear();
        sendAndWait(ev(2, 1, 0, 0)); // first finger up with the second down: only forgets the second
        // Compared without polling, so it relies on sendAndWait() having covered the handling of
        // the event.
        QCOMPARE(rec.count(), 0);
        // Action 3 lifts both: a single record with the up flag on each contact, even though the
        // event before it had dropped the second finger.
        sendAndWait(ev(2, 3, 0, 0)); // fingers up
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(rec.records()[0].contacts[0].pointerFlags, unsigned(TouchUp));
        QCOMPARE(rec.records()[0].contacts[1].pointerFlags, unsigned(TouchUp));

        // Without touch injection nothing happens.
        rec.clear();
        rec.setTouchAvailable(false);
        // The same action that made three records at the start of the test now makes none.
        sendAndWait(ev(2, 0, 1, 1));
        QCOMPARE(rec.count(), 0);
    }

    void touchDrivesThePointerHere()
    {
        // On this desktop the first contact is a pointer with its left button.
        InputTestWidget w;
        showFocused(w);
        connectInput();
        // Down, move and up of one finger. No recorder exists in this test, so the events go to
        // the real display and arrive in the window as a press at the first position and a release
        // at the last.
        sendAndWait(ev(2, 0, 600, 300));
        sendAndWait(ev(2, 4, 650, 320));
        sendAndWait(ev(2, 1, 650, 320));
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::MouseButtonRelease).size(), 1, hang::kBoundMs);
        QCOMPARE(w.ofType(QEvent::MouseButtonPress).first().pos, QPoint(600, 300));
        QCOMPARE(w.ofType(QEvent::MouseButtonRelease).first().pos, QPoint(650, 320));
    }

    void badEventsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("unknown type 0") << ev(0, 3, 1, 1);
        QTest::newRow("unknown type 9") << ev(9, 3, 1, 1);
        QTest::newRow("unknown type 255") << ev(255, 1, 1, 1);
        QTest::newRow("unknown pointer action") << ev(5, 7, 1, 1);
        // One past the largest accepted value, 1920. Such events are dropped, not clamped.
        QTest::newRow("x beyond the reference") << ev(5, 3, 1921, 1);
        QTest::newRow("y beyond the reference") << ev(5, 3, 1, 5000);
        QTest::newRow("touch beyond the reference") << ev(2, 0, 65535, 65535);
        QTest::newRow("unknown touch action") << ev(2, 9, 1, 1);
        QTest::newRow("keysym without a key") << key(4, true, 0x1234567);
        // The same character does arrive as a text event (type 3), see keysAndTextArrive_data();
        // as a keysym it needs a key and finds none.
        QTest::newRow("Latin-1 keysym without a key") << key(4, true, 0xE9);
    }
    void badEventsAreIgnored()
    {
        QFETCH(QByteArray, bad);
        RecordingInjector rec;
        connectInput();
        // The good event follows in the same send. Exactly one record, with x = 7, shows that the
        // bad one had no effect, that the connection survived it and that the reader still cuts
        // events at the right place.
        sendAndWait(bad + ev(5, 3, 7, 7));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(rec.records().first().x, 7);
    }

    void garbageAndCutConnections()
    {
        // Random bytes can form valid events, so both recorders stand in for the desktop and the
        // on-screen keyboard while the junk is handled.
        RecordingInjector rec;
        platform::RecordingKeyboard osk;
        connectInput();
        QByteArray junk(1003, 0);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator gen(42);
        for (char &c : junk)
            c = char(gen.bounded(256));
        QVERIFY(ctl->send(junk));
        // 1003 = 125 * 8 + 3: 125 events are counted and 3 bytes are left waiting.
        QTRY_COMPARE_WITH_TIMEOUT(input->eventsRead(), quint64(1003 / 8), hang::kBoundMs);
        // A peer that closes in the middle of an event.
        QVERIFY(ctl->send(QByteArray("\x05\x03\x00", 3)));
        ctl->closeClient();
        // The connection made the first record; the second one tells that it has ended.
        QVERIFY(ctl->events.waitFor([](const QList<fake::Record> &r) { return r.size() >= 2; }, hang::kBoundMs));
        QCOMPARE(input->eventsRead(), quint64(1003 / 8)); // 3 + 3 left-over bytes make no whole event
        input.reset(); // ends and joins without hanging
    }

    void noReceiverNoHang()
    {
        cleanup(); // nobody listens on the receiver's side now
        // This receiver gets no ReverseControl, so no one accepts the connection. connectInput()
        // would wait for a client in vain and is not used.
        rx = std::make_unique<fake::FakeReceiver>();
        input = std::make_unique<pointercontrl>(rx->address());
        // Leaves time for the object to try to connect, so that the reset below ends it in that
        // state and not before it has begun.
        QTest::qWait(200);
        input.reset();
    }

    void onScreenKeyboardToggle()
    {
        RecordingInjector rec;
        platform::RecordingKeyboard osk;
        connectInput();
        // F7 press opens it; the release right after is within 2 s of the launch: nothing.
        // The event behind them in the same segment is still handled.
        sendAndWait(key(4, true, 0xFFC4) + key(4, false, 0xFFC4) + ev(5, 3, 9, 9));
        // Only the pointer event is recorded: F7 is taken by the keyboard toggle and not injected
        // as a key. The second F7 event starts no second launch.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(osk.launches.load(), 1);
        QCOMPARE(rec.records().first().kind, InputRecord::Mouse);
        // Showing: the next F7 closes it.
        osk.showing = true;
        // What F7 does depends on whether the keyboard is showing: now it closes it, and the
        // launch count stays at 1.
        sendAndWait(key(4, true, 0xFFC4));
        QCOMPARE(osk.closes.load(), 1);
        QCOMPARE(osk.launches.load(), 1);
        // A launch that fails (keyboard not installed) is only logged.
        osk.launchSucceeds = false;
        input->openOSKeyboard(); // within 2 s: nothing
        QCOMPARE(osk.launches.load(), 1);
    }

    void backSpaceOnlyAsKeysymIsDropped()
    {
        RecordingInjector rec;
        connectInput();
        // Four events, three records. Both BackSpace keysyms are dropped, the key code gives one
        // Key record, and the text event gives two Unicode records. For type 7 the value 4095 +
        // 0x08 = 4103 stands for virtual key 0x08.
        sendAndWait(key(4, true, 0xFF08) + key(4, false, 0xFF08) + key(7, true, 4095 + 0x08) + ev(3, 0, 0, 0, 0x08));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 3, hang::kBoundMs);
        const QList<InputRecord> r = rec.records();
        QCOMPARE(r[0].kind, InputRecord::Key);
        QCOMPARE(int(r[0].virtualKey), 0x08);
        QCOMPARE(r[1].kind, InputRecord::Unicode);
        QCOMPARE(int(r[1].unit), 0x08);
    }

    void keysymMapping_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<int>("vk");
        QTest::addColumn<unsigned>("flags");
        // Upper and lower case share one key; the keysym's case does not add a Shift press, as the
        // two records per row show.
        QTest::newRow("a") << quint32('a') << 0x41 << 0u;
        QTest::newRow("A same key") << quint32('A') << 0x41 << 0u;
        QTest::newRow("semicolon") << quint32(';') << 0xBA << 0u;
        // Flag 1 marks an extended key. It is all that tells this key from the keypad's: both rows
        // give 0x2E and differ only in the flag.
        QTest::newRow("Delete extended") << quint32(0xFFFF) << 0x2E << 1u;
        QTest::newRow("KP_Delete") << quint32(0xFF9F) << 0x2E << 0u;
        QTest::newRow("Home extended") << quint32(0xFF50) << 0x24 << 1u;
        QTest::newRow("F24") << quint32(0xFFD5) << 0x87 << 0u;
        QTest::newRow("KP_F4") << quint32(0xFF94) << 0x73 << 0u;
        QTest::newRow("KP_9") << quint32(0xFFB9) << 0x69 << 0u;
        QTest::newRow("KP_Divide extended") << quint32(0xFFAF) << 0x6F << 1u;
        QTest::newRow("Alt_R extended") << quint32(0xFFEA) << 0xA5 << 1u;
        // Not parallel to Alt_R: that one has a code for the right-hand key, while this gives the
        // general Control code and leaves the side to the extended flag.
        QTest::newRow("Control_R extended") << quint32(0xFFE4) << 0x11 << 1u;
    }
    void keysymMapping()
    {
        QFETCH(quint32, keysym);
        QFETCH(int, vk);
        QFETCH(unsigned, flags);
        RecordingInjector rec;
        connectInput();
        sendAndWait(key(4, true, keysym) + key(4, false, keysym));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 2, hang::kBoundMs);
        QCOMPARE(int(rec.records()[0].virtualKey), vk);
        QCOMPARE(rec.records()[0].flags, flags);
        // The release repeats the flags of the press and adds 2 for key up: Delete goes 1 then 3,
        // 'a' goes 0 then 2.
        QCOMPARE(rec.records()[1].flags, flags | 2u);
    }

    void droppedWhileNotAllowedOrPaused()
    {
        RecordingInjector rec;
        connectInput();
        gTouchAble = false;
        // Dropped events are still read and counted, or this wait would time out. It must finish
        // before the switch goes back on, as the events are to be judged while it is off.
        sendAndWait(ev(5, 3, 1, 1) + key(7, true, 0x9E));
        gTouchAble = true;
        input->setPaused(true);
        sendAndWait(ev(5, 3, 2, 2));
        input->setPaused(false);
        sendAndWait(ev(5, 3, 3, 3));
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        // Both pointer events sent earlier would have been recorded first, so x = 3 shows they
        // were thrown away and not held back for later.
        QCOMPARE(rec.records().first().x, 3);
    }

    void forwardsToRunningService()
    {
        RecordingInjector rec;
        // Makes the service count as running for the whole process, so the override is cleared at
        // the end of the test.
        ServiceController::setOverride(QStringLiteral("DAdidazAdezozErirede"), true);
        // Bound before connecting, so the ports are already held by this test's own user when the
        // first event is handled.
        QUdpSocket first, second;
        QVERIFY(first.bind(QHostAddress::LocalHost, 51060));
        QVERIFY(second.bind(QHostAddress::LocalHost, 51050));
        connectInput();
        const QByteArray pointerEvent = ev(5, 3, 100, 200, 0);
        sendAndWait(pointerEvent + key(7, true, 0x9E));
        // One pointer event goes to both ports, as a separate datagram each with the same 8 bytes
        // as on the wire.
        QTRY_VERIFY_WITH_TIMEOUT(first.hasPendingDatagrams() && second.hasPendingDatagrams(), hang::kBoundMs);
        QByteArray a(8, 0), b(8, 0);
        QHostAddress from;
        QCOMPARE(first.readDatagram(a.data(), 8, &from), qint64(8));
        QCOMPARE(a, pointerEvent);
        QVERIFY(from.isLoopback());
        QCOMPARE(second.readDatagram(b.data(), 8), qint64(8));
        QCOMPARE(b, pointerEvent);
        // The key code came behind the pointer event; had it been forwarded too, a second datagram
        // could be waiting here.
        QVERIFY(!first.hasPendingDatagrams());
        // The key code is still pressed here, not forwarded.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        QCOMPARE(rec.records().first().kind, InputRecord::Key);
        ServiceController::clearOverride(QStringLiteral("DAdidazAdezozErirede"));
    }

    // Each of the service's ports gets the events when the service's user
    // holds it; one held by another user gets nothing; with none held they
    // are applied here.
    void forwardsToEachPortItsUserHolds_data()
    {
        // "mine" is bound by this process, "other" by a child under another account, and "free" is
        // left unbound.
        QTest::addColumn<QString>("first");  // 51060: "mine", "other" or "free"
        QTest::addColumn<QString>("second"); // 51050
        QTest::newRow("both ports") << "mine" << "mine";
        QTest::newRow("only 51060") << "mine" << "free";
        QTest::newRow("only 51050") << "free" << "mine";
        QTest::newRow("51050 taken by another user") << "mine" << "other";
        QTest::newRow("51060 taken by another user") << "other" << "mine";
        QTest::newRow("both taken by another user") << "other" << "other";
    }
    void forwardsToEachPortItsUserHolds()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        RecordingInjector rec;
        ServiceController::setOverride(QStringLiteral("DAdidazAdezozErirede"), true);
        const quint16 ports[] = {51060, 51050};
        const QString holders[] = {first, second};
        std::unique_ptr<QUdpSocket> mine[2];
        pid_t other[2] = {0, 0};
        // Index i ties the arrays together: ports[i] is held as holders[i] says, by either mine[i]
        // or other[i], and both stay empty for "free".
        for (int i = 0; i < 2; ++i) {
            if (holders[i] == QLatin1String("mine")) {
                mine[i] = std::make_unique<QUdpSocket>();
                QVERIFY(mine[i]->bind(QHostAddress::LocalHost, ports[i]));
            } else if (holders[i] == QLatin1String("other")) {
                // Bound by the nobody account, which reads nothing it gets.
                other[i] = boundByAnotherUser(ports[i]);
                // Switching the account needs the right to do so; without it the helper gives 0
                // and the row fails here.
                QVERIFY(other[i] > 0);
            }
        }
        connectInput();
        const QByteArray pointerEvent = ev(5, 3, 100, 200, 0);
        sendAndWait(pointerEvent);
        const bool anyMine = mine[0] || mine[1];
        for (int i = 0; i < 2; ++i) {
            // Only sockets of this process can be read, so the loop passes over ports that are
            // free or held by the child.
            if (!mine[i])
                continue;
            QTRY_VERIFY_WITH_TIMEOUT(mine[i]->hasPendingDatagrams(), hang::kBoundMs);
            QByteArray got(8, 0);
            QCOMPARE(mine[i]->readDatagram(got.data(), 8), qint64(8));
            QCOMPARE(got, pointerEvent);
        }
        if (anyMine) {
            // A second event behind it: once it arrives, the first was not applied here.
            sendAndWait(ev(5, 3, 101, 201, 0));
            for (int i = 0; i < 2; ++i)
                if (mine[i])
                    QTRY_VERIFY_WITH_TIMEOUT(mine[i]->hasPendingDatagrams(), hang::kBoundMs);
            // One held port is enough to keep the event from being applied here, also when the
            // other port is free or belongs to someone else.
            QCOMPARE(rec.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        }
        // The children hold their ports until killed. Waiting for each one makes sure it is gone,
        // so the next row or test can bind the same ports.
        for (pid_t p : other) {
            if (p > 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        }
        ServiceController::clearOverride(QStringLiteral("DAdidazAdezozErirede"));
    }

    void serviceWithoutItsPortsGetsNothing()
    {
        // The service is said to run, but nobody of its user holds its ports:
        // the events are applied here instead of being sent to whoever binds them later.
        RecordingInjector rec;
        ServiceController::setOverride(QStringLiteral("DAdidazAdezozErirede"), true);
        connectInput();
        sendAndWait(ev(5, 3, 100, 200, 0));
        // Both ports are free here, so the service counting as running is not enough by itself:
        // the event ends up in the recorder.
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(), 1, hang::kBoundMs);
        ServiceController::clearOverride(QStringLiteral("DAdidazAdezozErirede"));
    }
};

// Sets up a QApplication, which the widget-based tests need before they can create an
// InputTestWidget.
QTEST_MAIN(TestPointerControl)
#include "tst_pointercontrl.moc"
