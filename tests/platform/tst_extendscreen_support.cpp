/*
 * Checks when needInstallDriver() asks for the virtual display driver, and what the device lists
 * behind that answer contain. The lists are read from a made-up machine in a temporary directory,
 * while the room for another monitor comes from the test's own X server. The driver object, the
 * operating system version, the service override and the device root are global to the process.
 * cleanup() resets the first three, but a test that moves the device root must put it back itself.
 */
#include "kits/servicecontroller.h"
#include "platform/deviceinfo.h"
#include "platform/extendscreensupport.h"
#include "platform/osversion.h"
#include "platform/virtualdisplaydriver.h"
#include "tests/support/logcapture.h"
#include "tests/support/x11room.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {
const QString kService = QStringLiteral("DAdidazAdezozErirede");

// Creates missing parent directories first. A failed QVERIFY leaves only this helper: the calling
// test is marked as failed but runs on. The text is on disk when the function returns, because
// closing the file flushes it.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The search for the virtual monitor logs the device text it looked through. A line with this
// prefix therefore shows that needInstallDriver() got as far as the search, which its result alone
// does not tell.
bool looked(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("DEBUG deviceInfo = ")))
            return true;
    return false;
}
} // namespace

class TestExtendScreenSupport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void supportTable_data();
    void supportTable();
    void usbDescriptions();
    void deviceProperties();
    void manyUsbDevicesKeepTheMonitor();
    void deviceFollowsTheDisplay();
    void argumentChecks_data();
    void argumentChecks();

private:
    // The device root points in here from initTestCase() on, so the directory has to live as long
    // as the test object.
    QTemporaryDir m_root;
};

void TestExtendScreenSupport::initTestCase()
{
    // A machine with two USB devices, a mouse and a keyboard, one network card and a sound card.
    const QString r = m_root.path();
    writeFile(r + "/sys/bus/usb/devices/1-1/product", "Optical Mouse\n");
    writeFile(r + "/sys/bus/usb/devices/1-1/idVendor", "046d\n");
    writeFile(r + "/sys/bus/usb/devices/1-1/idProduct", "c077\n");
    writeFile(r + "/sys/bus/usb/devices/1-1/manufacturer", "Logitech\n");
    // This is an interface of device 1-1 and not a device of its own, so it must add nothing to
    // the USB list.
    writeFile(r + "/sys/bus/usb/devices/1-1:1.0/bInterfaceClass", "03\n");
    writeFile(r + "/sys/bus/usb/devices/2-1/product", "USB Keyboard\n");
    // The keyboard named here differs from the one in the USB tree, so the expected keyboard text
    // shows which of the two sources was read.
    writeFile(r + "/proc/bus/input/devices",
              "I: Bus=0003 Vendor=046d Product=c077 Version=0111\n"
              "N: Name=\"Logitech Optical Mouse\"\nP: Phys=usb-0000:00:14.0-1/input0\n"
              "S: Sysfs=/devices/pci0000:00/usb1/1-1\nH: Handlers=mouse0 event3\n\n"
              "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
              "N: Name=\"AT Translated Set 2 keyboard\"\nH: Handlers=sysrq kbd event0 leds\n\n");
    // The loopback interface is present only to be left out: the network list must hold just eth0.
    writeFile(r + "/sys/class/net/lo/mtu", "65536\n");
    writeFile(r + "/sys/class/net/eth0/mtu", "1500\n");
    writeFile(r + "/proc/asound/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                        "                      HDA Intel PCH at 0xf7f10000 irq 32\n");
    QDir().mkpath(r + "/sys/bus/platform/devices/serial8250");
    platform::setDeviceRootForTests(r);
    // One 1920 x 1080 output on a screen that may grow right of it: a monitor can be added.
    QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), QSize(1920, 1080)));
}

namespace {
// The next monitor would need a screen wider than the server allows.
void leaveNoRoom() { platform::VirtualDisplayDriver::instance().setDefaultMode(QSize(fake::kRoomWidth, 1080)); }
} // namespace

// Runs after each test and each table row. An installed driver with a 1920 x 1080 mode is the
// state that deviceProperties() and others take for granted when they begin.
void TestExtendScreenSupport::cleanup()
{
    ServiceController::clearOverride(kService);
    platform::resetOsVersionForTests();
    platform::VirtualDisplayDriver::instance().setInstalled(true);
    platform::VirtualDisplayDriver::instance().setDefaultMode(QSize(1920, 1080));
}

// Without the driver the answer is yes at once, whatever the system. With it, an old build or a
// failed version query gives no, again without a search. Only a recent build leads to the search,
// and then the driver is needed exactly when no virtual monitor device is found.
void TestExtendScreenSupport::supportTable_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("driver");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("queryMissing");
    QTest::addColumn<bool>("room");
    QTest::addColumn<bool>("need");
    QTest::addColumn<bool>("looksForDevice");
    // The remote-control service serves reverse input only: it changes nothing here.
    QTest::newRow("no driver, recent build") << true << false << 10 << 19045 << false << true << true << false;
    QTest::newRow("no driver, old build") << true << false << 10 << 14393 << false << true << true << false;
    QTest::newRow("no driver, Windows 7") << true << false << 6 << 7601 << false << true << true << false;
    // There is no room, so a search would have ended in a yes. The no shows that the build number
    // stopped it earlier.
    QTest::newRow("driver, build 14393, no room") << true << true << 10 << 14393 << false << false << false << false;
    QTest::newRow("driver, build 15063, no room") << true << true << 10 << 15063 << false << false << true << true;
    QTest::newRow("driver, build 15063, room") << true << true << 10 << 15063 << false << true << false << true;
    // The build passed in is 65536 + 15063 = 80599, and the answer must be the one for 15063.
    QTest::newRow("driver, build in low 16 bits") << true << true << 10 << (0x10000 | 15063) << false << false
                                                  << true << true;
    // The build is recent and room is missing, but a version that cannot be queried counts as not
    // recent.
    QTest::newRow("driver, no version query") << true << true << 10 << 19045 << true << false << false << false;
    QTest::newRow("driver, Windows 8.1") << true << true << 6 << 9600 << false << false << false << false;
    QTest::newRow("no service, driver, room") << false << true << 10 << 19045 << false << true << false << true;
    QTest::newRow("no service, no driver") << false << false << 10 << 19045 << false << true << true << false;
}

void TestExtendScreenSupport::supportTable()
{
    QFETCH(bool, service);
    QFETCH(bool, driver);
    QFETCH(int, major);
    QFETCH(int, build);
    QFETCH(bool, queryMissing);
    QFETCH(bool, room);
    QFETCH(bool, need);
    QFETCH(bool, looksForDevice);
    ServiceController::setOverride(kService, service);
    platform::OsVersion v;
    v.major = major;
    v.minor = major == 6 ? 3 : 0;
    v.build = build;
    platform::setOsVersionForTests(v, queryMissing);
    platform::VirtualDisplayDriver::instance().setInstalled(driver);
    // Nothing is done for the other case, as cleanup() has left a mode that fits.
    if (!room)
        leaveNoRoom();
    // Capturing starts after the setup, directly before the call, so the lines examined belong to
    // needInstallDriver().
    LogCapture log;
    QCOMPARE(platform::needInstallDriver(), need);
    QCOMPARE(looked(log.lines()), looksForDevice);
}

void TestExtendScreenSupport::usbDescriptions()
{
    char text[1024];
    // The buffer is filled without any zero, so the comparison below also proves that the text
    // gets its end mark.
    std::memset(text, 'x', sizeof text);
    platform::VirtualDisplayDriver::instance().setInstalled(false);
    // Index -1 asks for all members of the class. Their descriptions are joined with no separator,
    // which is why "Mouse" runs into "USB" in the expected text.
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassUsb, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("Optical MouseUSB Keyboard"));
    QVERIFY(!platform::hasVirtualMonitorDevice());

    // A monitor can be added: the virtual display's device comes first.
    platform::VirtualDisplayDriver::instance().setInstalled(true);
    LogCapture log;
    QVERIFY(platform::hasVirtualMonitorDevice());
    QCOMPARE(log.lines(),
             QStringList{"DEBUG deviceInfo = Vimbly Virtual Monitor Assistant V4Optical MouseUSB Keyboard"});
    // A buffer that cannot hold the whole list holds its start and the final zero.
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassUsb, 0, -1, text, 10), 0);
    // Nine characters and the final zero use up the 10 bytes.
    QCOMPARE(QByteArray(text), QByteArray("Vimbly Vi"));
    // The device's name has 35 characters. A buffer of 35 bytes loses the last one to the final
    // zero and the name is not found, while 36 bytes just hold it.
    QVERIFY(!platform::hasVirtualMonitorDevice(35));
    QVERIFY(platform::hasVirtualMonitorDevice(36));

    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassMouse, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("Logitech Optical Mouse"));
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassKeyboard, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("AT Translated Set 2 keyboard"));
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassNet, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("eth0"));
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassMedia, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("HDA Intel PCH"));
    // The system list takes the directory's name, as serial8250 has no files at all.
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassSystem, 0, -1, text, 1024), 0);
    QCOMPARE(QByteArray(text), QByteArray("serial8250"));
}

// An index of 0 or more selects one member and writes its properties as labelled lines. The text
// is filled in even though the call returns ENODATA, so a positive result does not mean an empty
// buffer.
void TestExtendScreenSupport::deviceProperties()
{
    char text[1024];
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassUsb, 0, 0, text, 1024), ENODATA);
    QVERIFY(QByteArray(text).startsWith("Device Description:\tVimbly Virtual Monitor Assistant V4\n"));
    // With the driver gone the virtual monitor leaves the list, and index 0 now means the mouse.
    platform::VirtualDisplayDriver::instance().setInstalled(false);
    // Properties that cannot be read give a system error, and the walk goes on.
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassUsb, 0, 0, text, 1024), ENODATA);
    const QByteArray t(text);
    // The hardware ID is built from the idVendor and idProduct files, with 046d and c077 turned
    // into upper case.
    QVERIFY2(t.startsWith("Device Description:\tOptical Mouse\nHardware ID:\tUSB\\VID_046D&PID_C077\n"),
             t.constData());
    QVERIFY(t.contains("Class:\t\tUSB\nClass GUID:\t{36FC9E60-C465-11CF-8056-444553540000}\n"));
    QVERIFY(t.contains("MFG:\t\tLogitech\n"));
    QVERIFY(t.contains("Friendly name:\tOptical Mouse\n"));
    // The path is encoded as file names are, so the check also works when the temporary directory
    // has characters beyond ASCII. It must be the last line of the text.
    QVERIFY(t.endsWith("Location path:\t" + QFile::encodeName(m_root.path()) + "/sys/bus/usb/devices/1-1\n"));
}

void TestExtendScreenSupport::manyUsbDevicesKeepTheMonitor()
{
    // Sixty devices whose names alone fill more than the 1024-byte text.
    QTemporaryDir crowded;
    // The fixed part of each name has 29 characters, so with their numbers the sixty names come to
    // 10 * 30 + 50 * 31 = 1850.
    for (int i = 0; i < 60; ++i)
        writeFile(crowded.path() + QStringLiteral("/sys/bus/usb/devices/1-%1/product").arg(i),
                  "Generic USB Composite Device " + QByteArray::number(i) + "\n");
    platform::setDeviceRootForTests(crowded.path());
    char text[1024];
    QCOMPARE(platform::enumDeviceInfo(platform::DeviceClassUsb, 0, -1, text, 1024), 0);
    // Both answers are stored and checked only after the root is back. A failed check returns at
    // once and would leave later tests reading from a directory that is deleted with this
    // function.
    const bool found = platform::hasVirtualMonitorDevice();
    const bool need = platform::needInstallDriver();
    platform::setDeviceRootForTests(m_root.path());
    // The list is cut to 1023 characters plus the final zero. The monitor survives the cut because
    // its name stands at the front.
    QCOMPARE(int(std::strlen(text)), 1023);
    QVERIFY(QByteArray(text).startsWith("Vimbly Virtual Monitor Assistant V4Generic USB Composite Device 0"));
    QVERIFY(found);
    QVERIFY(!need);
}

void TestExtendScreenSupport::deviceFollowsTheDisplay()
{
    // This server can add a monitor; one whose screen may not grow enough
    // cannot, nor can a display that cannot be reached.
    ServiceController::setOverride(kService, false);
    QVERIFY(platform::hasVirtualMonitorDevice());
    QVERIFY(!platform::needInstallDriver());
    // The driver stays installed throughout; only the mode changes. The device must vanish and
    // come back with it, so the answer has to be worked out anew on each call.
    leaveNoRoom();
    QVERIFY(!platform::hasVirtualMonitorDevice());
    QVERIFY(platform::needInstallDriver());
    platform::VirtualDisplayDriver::instance().setDefaultMode(QSize(1920, 1080));
    QVERIFY(platform::hasVirtualMonitorDevice());
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":987");
    // As with the device root, the results wait in variables until DISPLAY is restored, so that a
    // failure cannot pass the wrong display on to the next test.
    const bool without = platform::hasVirtualMonitorDevice();
    const bool need = platform::needInstallDriver();
    qputenv("DISPLAY", display);
    QVERIFY(!without);
    QVERIFY(need);
}

// Refused arguments give negative results, -1 for a negative kind or flags and -2 for a missing
// buffer. Errors of the lookup itself are positive errno values.
void TestExtendScreenSupport::argumentChecks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("nullOut");
    QTest::addColumn<int>("result");
    QTest::newRow("kind -1") << -1 << 0 << -1 << false << -1;
    QTest::newRow("flags -1") << 2 << -1 << -1 << false << -1;
    QTest::newRow("no buffer") << 2 << 0 << -1 << true << -2;
    QTest::newRow("kind 6 refused") << 6 << 0 << -1 << false << int(EINVAL);
    // The made-up machine has no member 7 of this kind.
    QTest::newRow("no such member") << 2 << 0 << 7 << false << int(ENXIO);
}

void TestExtendScreenSupport::argumentChecks()
{
    QFETCH(int, kind);
    QFETCH(int, flags);
    QFETCH(int, index);
    QFETCH(bool, nullOut);
    QFETCH(int, result);
    char text[64] = "untouched";
    QCOMPARE(platform::enumDeviceInfo(kind, flags, index, nullOut ? nullptr : text, 64), result);
    // With a positive error the buffer must have been emptied, so a caller never takes old text
    // for a result. Nothing is checked about the buffer after a negative one.
    if (result > 0)
        QCOMPARE(text[0], '\0');
}

QTEST_GUILESS_MAIN(TestExtendScreenSupport)
#include "tst_extendscreen_support.moc"
