// The receiver's settings in settings.ini: the key file, the hardware
// address made once, the two ports. run-with gives the test its own home.
#include "preview/airplay/airplay_settings.h"
#include "preview/airplay/crypto.h"

#include "kits/logger.h"
#include "platform/paths.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
void set(const QString &key, const QVariant &value)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    if (value.isValid())
        ini.setValue(key, value);
    else
        ini.remove(key);
}

QString stored(const QString &key)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    return ini.value(key).toString();
}
} // namespace

class TestAirplaySettings : public QObject {
    Q_OBJECT
private slots:
    void init() { QFile::remove(platform::settingsIniPath()); }
    void hardwareAddressMadeOnce();
    void malformedHardwareAddressReplaced_data();
    void malformedHardwareAddressReplaced();
    void ports_data();
    void ports();
    void keyFileFromTheSettings();
    void keyPreparedAwayFromTheCaller();
};

void TestAirplaySettings::hardwareAddressMadeOnce()
{
    const QByteArray first = airplaysettings::hardwareAddress();
    QCOMPARE(first.size(), 6);
    QCOMPARE(uchar(first[0]) & 0x03, 0x02); // locally administered, unicast
    const QString text = stored(QStringLiteral("Receiver/HardwareAddress"));
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(text).hasMatch());
    QCOMPARE(QByteArray::fromHex(text.toLatin1().replace(':', "")), first);
    QCOMPARE(airplaysettings::hardwareAddress(), first);
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(platform::settingsIniPath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // A value the user set is taken as it stands.
    set(QStringLiteral("Receiver/HardwareAddress"), QStringLiteral("0A:1b:2c:3d:4e:5f"));
    QCOMPARE(airplaysettings::hardwareAddress(), QByteArray::fromHex("0a1b2c3d4e5f"));
}

void TestAirplaySettings::malformedHardwareAddressReplaced_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("five bytes") << "01:02:03:04:05";
    QTest::newRow("seven bytes") << "01:02:03:04:05:06:07";
    QTest::newRow("not hex") << "01:02:03:04:05:zz";
    QTest::newRow("one digit") << "1:02:03:04:05:06";
    QTest::newRow("empty") << "";
}

void TestAirplaySettings::malformedHardwareAddressReplaced()
{
    QFETCH(QString, value);
    set(QStringLiteral("Receiver/HardwareAddress"), value);
    const QByteArray address = airplaysettings::hardwareAddress();
    QCOMPARE(address.size(), 6);
    QVERIFY(stored(QStringLiteral("Receiver/HardwareAddress")) != value);
    QCOMPARE(airplaysettings::hardwareAddress(), address);
}

void TestAirplaySettings::ports_data()
{
    QTest::addColumn<QVariant>("rtsp");
    QTest::addColumn<QVariant>("stream");
    QTest::addColumn<int>("rtspPort");
    QTest::addColumn<int>("streamPort");
    QTest::newRow("defaults") << QVariant() << QVariant() << 51040 << 51030;
    QTest::newRow("set") << QVariant(41040) << QVariant(QStringLiteral(" 41030 ")) << 41040 << 41030;
    QTest::newRow("any port") << QVariant(0) << QVariant(0) << 0 << 0;
    QTest::newRow("out of range") << QVariant(65536) << QVariant(-1) << 51040 << 51030;
    QTest::newRow("not numbers") << QVariant(QStringLiteral("rtsp")) << QVariant(QStringLiteral("12ab")) << 51040
                                 << 51030;
}

void TestAirplaySettings::ports()
{
    QFETCH(QVariant, rtsp);
    QFETCH(QVariant, stream);
    QFETCH(int, rtspPort);
    QFETCH(int, streamPort);
    set(QStringLiteral("Receiver/RtspPort"), rtsp);
    set(QStringLiteral("Receiver/StreamPort"), stream);
    QCOMPARE(int(airplaysettings::rtspPort()), rtspPort);
    QCOMPARE(int(airplaysettings::streamPort()), streamPort);
}

void TestAirplaySettings::keyFileFromTheSettings()
{
    QCOMPARE(airplaysettings::keyFilePath(), platform::userDataDir() + QStringLiteral("/receiver_key.pem"));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/my key.pem");
    set(QStringLiteral("Receiver/KeyFile"), path);
    QCOMPARE(airplaysettings::keyFilePath(), path);

    const QByteArray pem = airplaysettings::readOrCreateKey();
    QVERIFY(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    QVERIFY(QFile::exists(path));
    raop_key_t *key = raop_key_from_pem(pem.constData());
    QVERIFY(key);
    raop_key_free(key);
    QCOMPARE(airplaysettings::readOrCreateKey(), pem);

    set(QStringLiteral("Receiver/KeyFile"), dir.path() + QStringLiteral("/missing/folder/key.pem"));
    QVERIFY(airplaysettings::readOrCreateKey().isEmpty());
}

void TestAirplaySettings::keyPreparedAwayFromTheCaller()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/key.pem");
    set(QStringLiteral("Receiver/KeyFile"), path);
    airplaysettings::prepareKey();
    // The key is made and stored without another call on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 30000);
    const QByteArray pem = airplaysettings::readOrCreateKey();
    QVERIFY(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), pem);
    // Used once: later reads take the file as it stands.
    QCOMPARE(airplaysettings::readOrCreateKey(), pem);
}

QTEST_GUILESS_MAIN(TestAirplaySettings)
#include "tst_airplay_settings.moc"
