#pragma once
// Machine identity: the address the client presents, the usable local
// addresses, the Wi-Fi adapter's MAC, the host and network names.
// Nothing is cached: every call reads the system afresh.

#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {
struct NetAdapter;
}

class HardInfoManager : public QObject {
    Q_OBJECT
public:
    explicit HardInfoManager(QObject *parent = nullptr);
    ~HardInfoManager() override;

    QString getLocalIp();
    static QStringList getLocalIpList();
    // Permanent address as "aa:bb:cc:dd:ee:ff", else the current one as 12 digits, else "UNKNOWN MAC".
    QString getMac();
    QString getHostName();
    // The Wi-Fi network's name, else "Ethernet", else "NULL".
    QString getNetworkName();

    static QString formatMacWithColons(const QString &mac);

private:
    static bool isUsbAdapter(const platform::NetAdapter &adapter);
};
