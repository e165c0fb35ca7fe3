// Key codes of reverse input: the scan-code / virtual-key rule, its mapping to
// X keycodes and to the evdev codes and keysyms a desktop's remote-desktop
// session takes, and the key events a focused window receives.
#include "mirror/input/inputkeys.h"
#include "platform/fake/input_recorder.h"
#include "platform/input.h"
#include "platform/remotedesktop.h"
#include "tests/mirror/input/inputtestwidget.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "tests/support/x11undef.h"

using platform::InputRecord;

// Each test that has rows is a pair of slots: the one ending in _data fills the table, and Qt Test
// runs the slot of the plain name once per row. Renaming one without the other leaves the test
// without its rows.
class TestSendKey : public QObject {
    Q_OBJECT
private slots:
    void codeRule_data()
    {
        // Both kinds of code follow one sum. The virtual key is the low byte of the code, or of
        // code - 4095 from 4095 up, and the scan byte is that key plus 0x80, cut to eight bits:
        // 4160 - 4095 = 0x41 gives 0xC1, and 158 = 0x9E gives 0x11E, cut to 0x1E. In the flags, a
        // release adds 2 and a scan code adds 8, so 158 released has 10.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("vk");
        QTest::addColumn<int>("scan");
        QTest::addColumn<unsigned>("flags");
        QTest::newRow("4160 down: virtual key A") << 4160 << true << 0x41 << 0xC1 << 0u;
        QTest::newRow("4160 up") << 4160 << false << 0x41 << 0xC1 << 2u;
        QTest::newRow("158 down: scan 0x1E") << 158 << true << 0x9E << 0x1E << 8u;
        QTest::newRow("158 up") << 158 << false << 0x9E << 0x1E << 10u;
        // The last code below the boundary: 4094 is 0xFFE, its low byte 0xFE, and the scan byte
        // 0x7E. One more and the code counts as a virtual key.
        QTest::newRow("4094 still a scan code") << 4094 << true << 0xFE << 0x7E << 8u;
        QTest::newRow("4095 is virtual key 0") << 4095 << true << 0x00 << 0x80 << 0u;
        QTest::newRow("4095 + 0x141 keeps the low byte") << 4095 + 0x141 << true << 0x41 << 0xC1 << 0u;
    }
    void codeRule()
    {
        QFETCH(int, code);
        QFETCH(bool, down);
        QFETCH(int, vk);
        QFETCH(int, scan);
        QFETCH(unsigned, flags);
        // The recorder has to exist before sendKey runs, as it is what takes the record.
        platform::RecordingInjector rec;
        sendKey(code, down);
        // Checked before first(), which must not be called on an empty list.
        QCOMPARE(rec.count(), 1);
        const InputRecord r = rec.records().first();
        QCOMPARE(int(r.virtualKey), vk);
        QCOMPARE(int(r.scanCode), scan);
        QCOMPARE(r.flags, flags);
    }

    // The helpers must give what sendKey gives for the same code: flags 0 for the press, then 2
    // for the release, in that order.
    void pressAndReleaseHelpers()
    {
        platform::RecordingInjector rec;
        pressKey(4160);
        releaseKey(4160);
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.records()[0].flags, 0u);
        QCOMPARE(rec.records()[1].flags, 2u);
    }

    void scanCodesToKeycodes_data()
    {
        QTest::addColumn<int>("scan");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("keysym");
        // The expected keysyms are the unshifted ones, which is why A is XK_a.
        QTest::newRow("A") << 0x1E << false << int(XK_a);
        QTest::newRow("Escape") << 0x01 << false << int(XK_Escape);
        QTest::newRow("Return") << 0x1C << false << int(XK_Return);
        QTest::newRow("F12") << 0x58 << false << int(XK_F12);
        QTest::newRow("keypad 7 (Home without Num Lock)") << 0x47 << false << int(XK_KP_Home);
        // The extended flag alone tells these keys apart: 0x47 is keypad Home without it and Home
        // with it, just as 0x1C is Return or keypad Enter.
        QTest::newRow("E0 Home") << 0x47 << true << int(XK_Home);
        QTest::newRow("E0 Left") << 0x4B << true << int(XK_Left);
        QTest::newRow("E0 right Control") << 0x1D << true << int(XK_Control_R);
        QTest::newRow("E0 keypad Enter") << 0x1C << true << int(XK_KP_Enter);
    }
    void scanCodesToKeycodes()
    {
        QFETCH(int, scan);
        QFETCH(bool, extended);
        QFETCH(int, keysym);
        Display *d = XOpenDisplay(nullptr);
        QVERIFY(d);
        // The keycode is checked through the server's own keyboard map: group 0, level 0 of the
        // key must hold the expected keysym. The result so depends on the layout of the server the
        // test runs on.
        const int kc = platform::x11KeycodeForScanCode(quint8(scan), extended);
        QVERIFY(kc > 0);
        QCOMPARE(int(XkbKeycodeToKeysym(d, KeyCode(kc), 0, 0)), keysym);
        XCloseDisplay(d);
    }

    void unknownCodesMapToNothing()
    {
        // Zero means "no key" for both functions. It can't be mistaken for a result, since X
        // keycodes start at 8 and keysym 0 is NoSymbol.
        QCOMPARE(platform::x11KeycodeForScanCode(0x00, false), 0);
        QCOMPARE(platform::x11KeycodeForScanCode(0x7E, false), 0);
        QCOMPARE(platform::x11KeycodeForScanCode(0x10, true), 0);
        QCOMPARE(platform::keysymForVirtualKey(0x00, false), 0ul);
        QCOMPARE(platform::keysymForVirtualKey(0xFF, false), 0ul);
    }

    // The evdev code a desktop's remote-desktop session is given for a code.
    void evdevCodes_data()
    {
        // For the scan-code rows with a key, the evdev code equals the scan byte: 0xB0 - 0x80 =
        // 0x30 = 48. Virtual keys need a table of their own: 0x25 gives the arrow's 105, while
        // numpad 4 gives 75.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("evdev");
        QTest::newRow("scan code 0x9E: A") << 0x9E << 30;
        QTest::newRow("scan code 0xB0: B") << 0xB0 << 48;
        QTest::newRow("scan code 0x81: Escape") << 0x81 << 1;
        QTest::newRow("scan code 0xD8: F12") << 0xD8 << 88;
        QTest::newRow("scan code 0xC7: keypad 7") << 0xC7 << 71;
        QTest::newRow("4094: scan byte 0x7E, no key") << 4094 << 0;
        // Addition binds tighter than <<, so this row streams the sum 4160 first and 30 as the
        // second column.
        QTest::newRow("virtual key A") << 4095 + 0x41 << 30;
        QTest::newRow("virtual key 1") << 4095 + 0x31 << 2;
        QTest::newRow("virtual key Return") << 4095 + 0x0D << 28;
        QTest::newRow("virtual key Left: the arrow") << 4095 + 0x25 << 105;
        QTest::newRow("virtual key Delete") << 4095 + 0x2E << 111;
        QTest::newRow("virtual key numpad 4") << 4095 + 0x64 << 75;
        QTest::newRow("virtual key right Alt") << 4095 + 0xA5 << 100;
        QTest::newRow("virtual key 0x141 keeps the low byte") << 4095 + 0x141 << 30;
        QTest::newRow("virtual key 0: none") << 4095 << 0;
    }
    void evdevCodes()
    {
        QFETCH(int, code);
        QFETCH(int, evdev);
        QCOMPARE(evdevKeyCode(code), evdev);
    }

    void keysymsOfTypedUnits_data()
    {
        // Printable Latin-1 units are their own keysyms; a unit beyond them is added to
        // 0x01000000, so 0x20AC becomes 0x010020AC. Zero means that nothing can be typed for the
        // unit, as for half a surrogate pair, which is no character alone.
        QTest::addColumn<int>("unit");
        QTest::addColumn<quint32>("keysym");
        QTest::newRow("a") << 0x61 << 0x61u;
        QTest::newRow("A") << 0x41 << 0x41u;
        QTest::newRow("e acute (Latin-1)") << 0xE9 << 0xE9u;
        QTest::newRow("euro sign") << 0x20AC << 0x010020ACu;
        QTest::newRow("backspace") << 0x08 << 0xFF08u;
        QTest::newRow("line feed is Return") << 0x0A << 0xFF0Du;
        QTest::newRow("other control character") << 0x01 << 0u;
        QTest::newRow("DEL") << 0x7F << 0u;
        QTest::newRow("half a surrogate pair") << 0xD83D << 0u;
    }
    void keysymsOfTypedUnits()
    {
        QFETCH(int, unit);
        QFETCH(quint32, keysym);
        QCOMPARE(platform::keysymForUnit(quint16(unit)), keysym);
    }

    // Keyboard and pointer both or nothing; the touchscreen where offered.
    void devicesAskedFor()
    {
        // The argument is a bit set of what is offered. 5 lacks bit 2, so even its keyboard bit is
        // given up; 15 has all that is needed, and its unknown bit 8 is dropped, leaving 7.
        QCOMPARE(platform::chooseRemoteDesktopDevices(0), 0u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(1), 0u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(2), 0u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(4), 0u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(5), 0u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(3), 3u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(7), 7u);
        QCOMPARE(platform::chooseRemoteDesktopDevices(15), 7u);
    }

    void keysArriveInFocusedWindow_data()
    {
        // No modifier is held, so the A key must arrive with the text "a". F5 types nothing, hence
        // the empty text.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("scan code 0x9E: A") << 0x9E << int(Qt::Key_A) << QStringLiteral("a");
        QTest::newRow("scan code 0x82: 1") << 0x82 << int(Qt::Key_1) << QStringLiteral("1");
        QTest::newRow("virtual key A") << 4095 + 0x41 << int(Qt::Key_A) << QStringLiteral("a");
        QTest::newRow("virtual key Return") << 4095 + 0x0D << int(Qt::Key_Return) << QStringLiteral("\r");
        QTest::newRow("virtual key F5") << 4095 + 0x74 << int(Qt::Key_F5) << QString();
    }
    void keysArriveInFocusedWindow()
    {
        QFETCH(int, code);
        QFETCH(int, qtKey);
        QFETCH(QString, text);
        InputTestWidget w;
        w.show();
        w.activateWindow();
        // Injected keys go to whichever window has the focus, so nothing may be sent before this
        // one is active.
        QVERIFY(QTest::qWaitForWindowActive(&w, hang::kBoundMs));
        sendKey(code, true);
        sendKey(code, false);
        // The release is sent last, so once it has arrived the press must be there too, and the
        // exact count below also rules out a repeated press.
        QTRY_COMPARE_WITH_TIMEOUT(w.ofType(QEvent::KeyRelease).size(), 1, hang::kBoundMs);
        const QList<SeenEvent> presses = w.ofType(QEvent::KeyPress);
        QCOMPARE(presses.size(), 1);
        QCOMPARE(presses.first().key, qtKey);
        QCOMPARE(presses.first().text, text);
    }
};

QTEST_MAIN(TestSendKey)
#include "tst_sendkey.moc"
