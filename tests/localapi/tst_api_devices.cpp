// The local control API's device list: batches fed by hand (no discovery
// thread), read back as the API replies with them.
#include "localapi/DevicesManager.h"

#include <QJsonObject>
#include <QtTest>

namespace {

MdnsDeviceList *batch(const MdnsDeviceList &records)
{
    return new MdnsDeviceList(records);
}

MdnsDeviceInfo rec(const char *name, const char *ip, const char *feature = "0x0")
{
    return MdnsDeviceInfo{QString::fromUtf8(name), QString::fromLatin1(ip), QString::fromLatin1(feature), 0, 0, 0};
}

QStringList listed(const DevicesManager &m)
{
    int length = -1;
    QJsonArray data;
    m.getDeviceListJson(length, data);
    QStringList out;
    for (const QJsonValue &v : data)
        out << v.toObject().value("name").toString() + "@" + v.toObject().value("ip").toString();
    if (length != out.size())
        out << QStringLiteral("length %1").arg(length);
    return out;
}

} // namespace

class TestApiDevices : public QObject {
    Q_OBJECT
private slots:
    void sortedRenamedPruned()
    {
        DevicesManager m(false);
        QCOMPARE(m.clearInterval(), 10000);
        int length = -1;
        QJsonArray data{QStringLiteral("kept")};
        m.getDeviceListJson(length, data);
        QCOMPARE(length, 0);
        QCOMPARE(data, QJsonArray{QStringLiteral("kept")}); // an empty list leaves data alone

        m.updateDeviceList(batch({rec("B", "127.0.0.2"), rec("A", "127.0.0.3")}));
        QCOMPARE(listed(m), (QStringList{"A@127.0.0.3", "B@127.0.0.2"}));
        // A rename replaces the entry and places it by its new name.
        m.updateDeviceList(batch({rec("0 first", "127.0.0.2")}));
        QCOMPARE(listed(m), (QStringList{"0 first@127.0.0.2", "A@127.0.0.3"}));
        MdnsDeviceInfo found;
        QVERIFY(m.findDevice(QStringLiteral("127.0.0.3"), found));
        QCOMPARE(found.name, QStringLiteral("A"));
        QVERIFY(!m.findDevice(QStringLiteral("127.0.0.9"), found));

        // A receiver that stops answering goes at the second pass after its last report.
        m.clearUselessDevices();
        m.updateDeviceList(batch({rec("A", "127.0.0.3")}));
        m.clearUselessDevices();
        QCOMPARE(listed(m), (QStringList{"A@127.0.0.3"}));
        m.clearUselessDevices();
        QCOMPARE(listed(m), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestApiDevices)
#include "tst_api_devices.moc"
