#pragma once
// NetworkWatch: the main window's periodic network check: the machine's
// network name and address go through NetworkCheck, whose text the device
// pages show and whose lost or back state the window is told of.
// A member of the window; the answers of the machine may be replaced (tests).
#include <QString>

#include <functional>

class VimblyClientMain;

class NetworkWatch {
public:
    explicit NetworkWatch(VimblyClientMain &window) : w(window) {}

    void setProbe(std::function<QString()> networkName, std::function<QString()> localIp);
    void check();

private:
    VimblyClientMain &w;
    std::function<QString()> m_networkName;
    std::function<QString()> m_localIpProbe;
};
