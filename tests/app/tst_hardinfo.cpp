// Machine identity over a made-up adapter table, and well-formed answers on
// the real machine.
#include "app/HardInfoManager.h"
#include "platform/fake/fake_netadapters.h"

#include <QHostAddress>
#include <algorithm>
#include <QRegularExpression>
#include <QTest>

using platform::AdapterType;
using platform::NetAdapter;
using platform::fake::adapter;

// Checks which addresses, MAC and network name HardInfoManager picks out of a list of network
// adapters. A data row builds the list, ScopedNetAdapters puts it in place of the system's while
// it lives, and the test then asks the manager. Small helpers change copies of an adapter, and
// described() builds one through the platform's own description rules, so those are tested along
// with it. The last test asks the real machine, where mostly the form of the answers can be
// checked. The metatype lets a list of adapters be a column of test data.
Q_DECLARE_METATYPE(QList<NetAdapter>)

namespace {
const AdapterType Eth = AdapterType::Ethernet;
const AdapterType Wifi = AdapterType::WiFi;
const AdapterType Other = AdapterType::Other;

// Takes its adapter by value, like the two helpers below, so the original can be used unchanged in
// other rows.
NetAdapter usb(NetAdapter a)
{
    a.isUsb = true;
    return a;
}

// Sets the active flag as well, so wrapping an inactive adapter makes it active again unless false
// is passed.
NetAdapter withSsid(NetAdapter a, const QString &ssid, bool active = true)
{
    a.ssid = ssid;
    a.active = active;
    return a;
}

NetAdapter inactive(NetAdapter a)
{
    a.active = false;
    return a;
}

// An adapter described as the system's reader describes it, from its name and driver.
NetAdapter described(const QString &name, const QString &driver, AdapterType type, const QString &ipv4,
                     const QString &gateway = QStringLiteral("0.0.0.0"))
{
    const bool hostOnly = platform::isHostOnlyAdapter(name, driver, gateway != QLatin1String("0.0.0.0"));
    return adapter(name, platform::adapterDescription(name, driver, type, hostOnly), type, ipv4, gateway);
}
} // namespace

class TestHardInfo : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the table and the three answers expected from it. The answers follow
    // different rules: the local address prefers a wired adapter, the list goes by gateway, and
    // the MAC comes from Wi-Fi adapters, so one row may take them from different adapters.
    void adapterTable_data()
    {
        QTest::addColumn<QList<NetAdapter>>("table");
        QTest::addColumn<bool>("listOk");
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<QStringList>("ipList");
        QTest::addColumn<QString>("mac");

        // Wired and with a gateway, so only its description can keep it from becoming the local
        // address.
        const NetAdapter vmware = adapter("vmnet1", "VMware Virtual Ethernet Adapter for VMnet1", Eth, "192.0.2.1",
                                          "192.0.2.254", "005056c00001", "005056c00001");
        // The current and the permanent MAC differ in the last digit, 2C and 2D, so a result tells
        // which of them was used.
        const NetAdapter wifi = adapter("wlan0", "Intel(R) Wi-Fi 6 AX201 160MHz", Wifi, "198.51.100.8",
                                        "198.51.100.1", "3C22FB0A1B2C", "3C22FB0A1B2D");
        // Has a current MAC but no permanent one; the result is then the bare 12 digits without
        // colons.
        const NetAdapter wifiNoPerm = adapter("wlan1", "Realtek 8822CE Wireless LAN", Wifi, "198.51.100.9",
                                              "198.51.100.1", "a0b1c2d3e4f5");

        // The skipped adapter still appears in the list of addresses, which does not look at the
        // description for this.
        QTest::newRow("vmware skipped, wi-fi address")
            << QList<NetAdapter>{vmware, wifi} << true << "198.51.100.8"
            << QStringList{"192.0.2.1", "198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        QTest::newRow("wired at 0.0.0.0, then wi-fi")
            << QList<NetAdapter>{adapter("eth0", "Intel(R) Ethernet Connection I219-V", Eth, "0.0.0.0", "0.0.0.0",
                                         "001122334455", "001122334455"),
                                 wifi}
            << true << "198.51.100.8" << QStringList{"198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        // Wired wins over the Wi-Fi adapter standing before it, and the first wired one over the
        // second. The list keeps the order of the table.
        QTest::newRow("two wired: the first; wi-fi preferred for the MAC")
            << QList<NetAdapter>{wifi,
                                 adapter("eth0", "Intel(R) Ethernet Connection I219-V", Eth, "192.0.2.10",
                                         "192.0.2.254", "001122334455", "001122334455"),
                                 adapter("eth1", "Broadcom NetXtreme Gigabit", Eth, "192.0.2.11", "192.0.2.254",
                                         "001122334466", "001122334466")}
            << true << "192.0.2.10" << QStringList{"198.51.100.8", "192.0.2.10", "192.0.2.11"}
            << "3c:22:fb:0a:1b:2d";
        // The type is Other here; the capital letters "PCI" within "PCIe" make the adapter count
        // as wired.
        QTest::newRow("wired by PCI in its description")
            << QList<NetAdapter>{wifi, adapter("enp3s0", "Realtek PCIe GbE Family Controller", Other, "192.0.2.20",
                                               "192.0.2.254")}
            << true << "192.0.2.20" << QStringList{"198.51.100.8", "192.0.2.20"} << "3c:22:fb:0a:1b:2d";
        // The same type without the capitals is neither wired nor Wi-Fi. It is missing from the
        // list too, although it has a gateway.
        QTest::newRow("lower-case pci is not wired")
            << QList<NetAdapter>{adapter("x0", "some pci thing", Other, "192.0.2.30", "192.0.2.254")} << true << ""
            << QStringList() << "UNKNOWN MAC";
        // With no permanent address to stop at, the last Wi-Fi candidate's current MAC remains,
        // put into lower case.
        QTest::newRow("two wi-fi, no permanent address: the second's 12 digits")
            << QList<NetAdapter>{adapter("wlan0", "Intel(R) Wi-Fi 6 AX201", Wifi, "198.51.100.8", "198.51.100.1",
                                         "3C22FB0A1B2C"),
                                 wifiNoPerm}
            << true << "198.51.100.9" << QStringList{"198.51.100.8", "198.51.100.9"} << "a0b1c2d3e4f5";
        // The two walks end differently: the MAC stops at the first adapter with a permanent
        // address, while the local address goes on to the last Wi-Fi adapter. The answers are
        // therefore 2d from wlan0 and .9 from wlan1.
        QTest::newRow("first readable permanent address ends the walk")
            << QList<NetAdapter>{wifi, wifiNoPerm} << true << "198.51.100.9"
            << QStringList{"198.51.100.8", "198.51.100.9"} << "3c:22:fb:0a:1b:2d";
        // Without a gateway the address is left out of the list but still serves as the local one.
        QTest::newRow("single wi-fi without permanent address, upper-case bytes")
            << QList<NetAdapter>{adapter("wlan0", "Qualcomm Atheros QCA9377", Wifi, "198.51.100.8", "0.0.0.0",
                                         "ABCDEF012345")}
            << true << "198.51.100.8" << QStringList() << "abcdef012345";
        // None of the four may give the MAC, though each has a permanent one. The words are
        // written in mixed case to show that case does not matter for them. The USB adapter is
        // still good enough for the local address and the list.
        QTest::newRow("only usb, direct, virtual or vmware wi-fi")
            << QList<NetAdapter>{usb(adapter("wlx0", "TP-Link Wireless USB Adapter", Wifi, "198.51.100.8",
                                             "198.51.100.1", "112233445566", "112233445566")),
                                 adapter("p2p0", "Microsoft Wi-Fi DIRECT Virtual Adapter", Wifi, "", "0.0.0.0",
                                         "122233445566", "122233445566"),
                                 adapter("wlv0", "Hosted Network VIRTUAL Miniport", Wifi, "", "0.0.0.0",
                                         "132233445566", "132233445566"),
                                 adapter("wlm0", "vmWare wireless bridge", Wifi, "", "0.0.0.0", "142233445566",
                                         "142233445566")}
            << true << "198.51.100.8" << QStringList{"198.51.100.8"} << "UNKNOWN MAC";
        // A wired adapter's MAC is not used as a substitute, even when it is the only one there
        // is.
        QTest::newRow("no wi-fi at all")
            << QList<NetAdapter>{adapter("eth0", "Intel(R) Ethernet", Eth, "192.0.2.10", "192.0.2.254",
                                         "001122334455", "001122334455")}
            << true << "192.0.2.10" << QStringList{"192.0.2.10"} << "UNKNOWN MAC";
        QTest::newRow("all-zero current address, no permanent one")
            << QList<NetAdapter>{adapter("wlan0", "Intel(R) Wi-Fi 6", Wifi, "198.51.100.8", "198.51.100.1",
                                         "000000000000")}
            << true << "198.51.100.8" << QStringList{"198.51.100.8"} << "UNKNOWN MAC";
        // A permanent address of zeros ends in UNKNOWN MAC; the usable current address beside it
        // is not taken instead.
        QTest::newRow("all-zero permanent address is no address")
            << QList<NetAdapter>{adapter("wlan0", "Intel(R) Wi-Fi 6", Wifi, "198.51.100.8", "198.51.100.1",
                                         "3c22fb0a1b2c", "000000000000")}
            << true << "198.51.100.8" << QStringList{"198.51.100.8"} << "UNKNOWN MAC";
        // Both adapters have a gateway, so it is the address itself that rules them out, for the
        // local address as well as for the list.
        QTest::newRow("loopback text and no address are not valid")
            << QList<NetAdapter>{adapter("eth0", "Intel(R) Ethernet", Eth, "127.0.0.1", "192.0.2.254"),
                                 adapter("eth1", "Intel(R) Ethernet", Eth, "", "192.0.2.254")}
            << true << "" << QStringList() << "UNKNOWN MAC";
        // The two answers come from different adapters: eth0 is the local address without needing
        // a gateway, and veth0 is listed because "on-link" counts as one.
        QTest::newRow("wired without gateway: presented, not listed; on-link default listed")
            << QList<NetAdapter>{adapter("eth0", "Intel(R) Ethernet", Eth, "192.0.2.10", "0.0.0.0"),
                                 adapter("veth0", "virtual veth Ethernet adapter", Eth, "192.0.2.1", "on-link")}
            << true << "192.0.2.10" << QStringList{"192.0.2.1"} << "UNKNOWN MAC";
        // The replacement needs no gateway. The new adapter has no MAC, so that still comes from
        // the first.
        QTest::newRow("later wi-fi candidate replaces an earlier one")
            << QList<NetAdapter>{wifi, adapter("wlan1", "Other Wi-Fi", Wifi, "198.51.100.77", "0.0.0.0")} << true
            << "198.51.100.77" << QStringList{"198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        // A failed read has to give the same answers as an empty table, whatever the table holds.
        QTest::newRow("the list cannot be read")
            << QList<NetAdapter>{wifi} << false << "" << QStringList() << "UNKNOWN MAC";
        QTest::newRow("no adapters") << QList<NetAdapter>{} << true << "" << QStringList() << "UNKNOWN MAC";

        // Software adapters of Linux hosts, described as the system's reader does.
        const NetAdapter virbr = described("virbr0", "bridge", Eth, "192.0.2.101");
        const NetAdapter docker = described("docker0", "bridge", Eth, "192.0.2.102");
        const NetAdapter dockerNet = described("br-3f2a9c0d1e4b", "bridge", Eth, "192.0.2.103");
        const NetAdapter vbox = described("vboxnet0", "vboxnetadp", Eth, "192.0.2.104");
        const NetAdapter vmnet = described("vmnet8", "vmnet", Eth, "192.0.2.105");
        // The bridge stands after the Wi-Fi adapter and still wins, as any wired one does.
        QTest::newRow("bridge carrying the default route")
            << QList<NetAdapter>{wifi, described("br0", "bridge", Eth, "192.0.2.40", "192.0.2.254")} << true
            << "192.0.2.40" << QStringList{"198.51.100.8", "192.0.2.40"} << "3c:22:fb:0a:1b:2d";
        // Compare with br-3f2a9c0d1e4b above: both names begin with "br-", but that one is skipped
        // as host-only and this one is kept. Having no gateway, it is not listed.
        QTest::newRow("bridge without a gateway is still wired")
            << QList<NetAdapter>{wifi, described("br-lan", "bridge", Eth, "192.0.2.41")} << true << "192.0.2.41"
            << QStringList{"198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        QTest::newRow("VLAN")
            << QList<NetAdapter>{wifi, described("eth0.10", "802.1Q VLAN Support", Eth, "192.0.2.42", "192.0.2.254")}
            << true << "192.0.2.42" << QStringList{"198.51.100.8", "192.0.2.42"} << "3c:22:fb:0a:1b:2d";
        QTest::newRow("bond") << QList<NetAdapter>{described("bond0", "bonding", Eth, "192.0.2.43", "192.0.2.254")}
                              << true << "192.0.2.43" << QStringList{"192.0.2.43"} << "UNKNOWN MAC";
        // Virtual by its driver, yet the container's way out, so it must not be dropped like a
        // host-only adapter.
        QTest::newRow("veth end in a container")
            << QList<NetAdapter>{described("eth0", "veth", Eth, "192.0.2.44", "on-link")} << true << "192.0.2.44"
            << QStringList{"192.0.2.44"} << "UNKNOWN MAC";
        // All five stand before the Wi-Fi adapter, so a single one taken for a wired adapter would
        // change the local address. The missing gateways keep them out of the list.
        QTest::newRow("host-only networks before the wi-fi are skipped")
            << QList<NetAdapter>{virbr, docker, dockerNet, vbox, vmnet, wifi} << true << "198.51.100.8"
            << QStringList{"198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        QTest::newRow("host-only networks before a bridge")
            << QList<NetAdapter>{docker, virbr, described("br0", "bridge", Eth, "192.0.2.40", "192.0.2.254")}
            << true << "192.0.2.40" << QStringList{"192.0.2.40"} << "UNKNOWN MAC";
        // Same name and driver as the skipped virbr0 above; the gateway alone makes the
        // difference.
        QTest::newRow("a host-only name carrying the default route is the way out")
            << QList<NetAdapter>{described("virbr0", "bridge", Eth, "192.0.2.45", "192.0.2.254"), wifi} << true
            << "192.0.2.45" << QStringList{"192.0.2.45", "198.51.100.8"} << "3c:22:fb:0a:1b:2d";
        // Its on-link route does not bring it into the list either, since its kind is not one that
        // is looked at.
        QTest::newRow("a tunnel is neither wired nor wi-fi")
            << QList<NetAdapter>{described("tun0", "tun", Other, "192.0.2.46", "on-link"), wifi} << true
            << "198.51.100.8" << QStringList{"198.51.100.8"} << "3c:22:fb:0a:1b:2d";
    }
    void adapterTable()
    {
        QFETCH(QList<NetAdapter>, table);
        QFETCH(bool, listOk);
        QFETCH(QString, localIp);
        QFETCH(QStringList, ipList);
        QFETCH(QString, mac);
        // Has to be in place before the first question and live until the last one. The static
        // getLocalIpList reads the same replaced list.
        platform::fake::ScopedNetAdapters fake(table, listOk);
        HardInfoManager info;
        QCOMPARE(info.getLocalIp(), localIp);
        QCOMPARE(HardInfoManager::getLocalIpList(), ipList);
        QCOMPARE(info.getMac(), mac);
    }

    // The name is the SSID of an active Wi-Fi adapter, else "Ethernet" for an active wired one,
    // else the text "NULL", which is a real string and not a null one.
    void networkName_data()
    {
        QTest::addColumn<QList<NetAdapter>>("table");
        QTest::addColumn<bool>("listOk");
        QTest::addColumn<QString>("name");
        const NetAdapter eth = adapter("eth0", "Intel(R) Ethernet", Eth, "192.0.2.10", "192.0.2.254");
        const NetAdapter wifi = adapter("wlan0", "Intel(R) Wi-Fi 6", Wifi, "198.51.100.8", "198.51.100.1");
        // The Wi-Fi name wins although the wired adapter comes first in the table.
        QTest::newRow("wi-fi network, after a wired one") << QList<NetAdapter>{eth, withSsid(wifi, "Salle 4")} << true
                                                         << "Salle 4";
        // "Down" is passed over as inactive and "Later" comes too late, which leaves "Lobby".
        QTest::newRow("first active wi-fi")
            << QList<NetAdapter>{withSsid(wifi, "Down", false), withSsid(wifi, "Lobby"), withSsid(wifi, "Later")}
            << true << "Lobby";
        QTest::newRow("wired only") << QList<NetAdapter>{eth} << true << "Ethernet";
        // An active Wi-Fi adapter without an SSID gives no name, and the search falls through to
        // the wired one.
        QTest::newRow("wi-fi without a known network, wired") << QList<NetAdapter>{wifi, eth} << true << "Ethernet";
        // The SSID "Gone" is known but its adapter is inactive, so it must not be reported.
        QTest::newRow("nothing active") << QList<NetAdapter>{inactive(eth), inactive(withSsid(wifi, "Gone"))} << true
                                        << "NULL";
        QTest::newRow("only other kinds") << QList<NetAdapter>{adapter("tun0", "tun", Other, "192.0.2.5")} << true
                                          << "NULL";
        QTest::newRow("no adapters") << QList<NetAdapter>{} << true << "NULL";
        QTest::newRow("the list cannot be read") << QList<NetAdapter>{eth} << false << "NULL";
    }
    void networkName()
    {
        QFETCH(QList<NetAdapter>, table);
        QFETCH(bool, listOk);
        QFETCH(QString, name);
        platform::fake::ScopedNetAdapters fake(table, listOk);
        HardInfoManager info;
        QCOMPARE(info.getNetworkName(), name);
    }

    // A colon goes between pairs of digits and not at either end, so 12 digits get five of them.
    // Empty input stays empty, and a shorter text is formatted in the same way.
    void formatMacWithColons_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("12 digits") << "3c22fb0a1b2d" << "3c:22:fb:0a:1b:2d";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("4 digits") << "abcd" << "ab:cd";
    }
    void formatMacWithColons()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(HardInfoManager::formatMacWithColons(in), out);
    }

    // What this machine has is not known beforehand, so an empty address and UNKNOWN MAC are
    // accepted as well-formed. Exact values are compared only where the adapters are known: in the
    // test network and with no adapters at all.
    void realMachine()
    {
        HardInfoManager info;
        const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        const QString ip = info.getLocalIp();
        if (!ip.isEmpty()) {
            QVERIFY2(ipv4.match(ip).hasMatch(), qPrintable(ip));
            QVERIFY(ip != QLatin1String("127.0.0.1") && ip != QLatin1String("0.0.0.0"));
        }
        for (const QString &a : HardInfoManager::getLocalIpList()) {
            QVERIFY2(ipv4.match(a).hasMatch(), qPrintable(a));
            QVERIFY(!QHostAddress(a).isNull());
        }
        const QString mac = info.getMac();
        // Three forms can occur: with colons from a permanent address, bare digits from a current
        // one, or the fallback text.
        QVERIFY2(QRegularExpression(QStringLiteral("^(([0-9a-f]{2}:){5}[0-9a-f]{2}|[0-9a-f]{12}|UNKNOWN MAC)$"))
                     .match(mac)
                     .hasMatch(),
                 qPrintable(mac));
        QVERIFY(!info.getHostName().isEmpty());
        const QString net = info.getNetworkName();
        // Even without a network there is the text "NULL", so an empty name is an error.
        QVERIFY(!net.isEmpty());

        QList<NetAdapter> adapters;
        // Reads the system's list directly, to check the raw data behind the answers above.
        QVERIFY(platform::systemNetAdapters(&adapters));
        for (const NetAdapter &a : adapters) {
            QVERIFY(a.name != QLatin1String("lo"));
            // A MAC is either absent or exactly six bytes here, not the hexadecimal text the
            // made-up tables are written in.
            QVERIFY(a.currentMac.isEmpty() || a.currentMac.size() == 6);
            QVERIFY(a.permanentMac.isEmpty() || a.permanentMac.size() == 6);
        }
        if (qEnvironmentVariableIsSet("NORTAVIA_PC_NETNS")) {
            // The test network: one veth pair, the PC at 192.0.2.1 with an on-link default route.
            const QString pc = qEnvironmentVariable("NORTAVIA_PC_ADDR");
            // Finds the test network's adapter by its address, so the interface name does not
            // matter.
            const auto it = std::find_if(adapters.cbegin(), adapters.cend(),
                                         [&](const NetAdapter &a) { return a.ipv4.contains(pc); });
            QVERIFY(it != adapters.cend());
            const NetAdapter &veth = *it;
            // A veth end has to pass for a wired adapter, or the local address and the network
            // name below could not come from it.
            QCOMPARE(veth.type, AdapterType::Ethernet);
            QVERIFY(veth.isVirtual); // no device behind it
            QVERIFY(!veth.description.contains(QLatin1String("virtual"))); // but no host-only network
            QVERIFY(veth.active);
            QCOMPARE(veth.ipv4, QStringList{pc});
            QCOMPARE(veth.currentMac.size(), 6);
            QCOMPARE(veth.gateway, QStringLiteral("on-link"));
            QCOMPARE(net, QStringLiteral("Ethernet"));
            QCOMPARE(HardInfoManager::getLocalIpList(), QStringList{pc});
            QCOMPARE(ip, pc); // the veth end is the way to the receiver
            // The test network has no Wi-Fi adapter, and a wired one gives no MAC.
            QCOMPARE(mac, QStringLiteral("UNKNOWN MAC"));
        } else if (adapters.isEmpty()) {
            // A namespace with loopback only.
            QCOMPARE(ip, QString());
            QCOMPARE(mac, QStringLiteral("UNKNOWN MAC"));
            QCOMPARE(net, QStringLiteral("NULL"));
        }
    }
};

QTEST_GUILESS_MAIN(TestHardInfo)
#include "tst_hardinfo.moc"
