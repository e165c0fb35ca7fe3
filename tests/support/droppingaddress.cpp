/*
 * Runs the ip tool to plant permanent neighbour entries, so packets for one address leave on a
 * real link with a hardware address nobody answers to. One helper turns each ip call into a bool,
 * and the steps stop at the first failure. The guard class works on a route that already exists
 * and removes its entry when destroyed. The function builds its own link and route, and leaves
 * them up for later calls.
 */
#include "tests/support/droppingaddress.h"

#include <QProcess>
#include <QStringList>

namespace fake {

namespace {
// True only for a normal exit with code 0 within ten seconds, so a program that cannot be started
// counts as a failure too. What was printed is handed out either way.
bool ip(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}
} // namespace

PacketsToAddressLost::PacketsToAddressLost(const QString &address) : m_address(address)
{
    QByteArray route;
    if (!ip({QStringLiteral("-o"), QStringLiteral("route"), QStringLiteral("get"), address}, &route))
        return;
    const QList<QByteArray> words = route.simplified().split(' ');
    const int dev = words.indexOf("dev");
    if (dev < 0 || dev + 1 >= words.size())
        return;
    const QString device = QString::fromLatin1(words.at(dev + 1));
    // A link address nobody on the link takes: the frames are dropped there.
    if (ip({QStringLiteral("neigh"), QStringLiteral("replace"), address, QStringLiteral("lladdr"),
            QStringLiteral("02:00:00:00:02:fb"), QStringLiteral("dev"), device, QStringLiteral("nud"),
            QStringLiteral("permanent")}))
        m_device = device;
}

PacketsToAddressLost::~PacketsToAddressLost()
{
    // The address is asked for again, and found.
    if (ok())
        ip({QStringLiteral("neigh"), QStringLiteral("del"), m_address, QStringLiteral("dev"), m_device});
}

QString droppingAddress()
{
    // Only a success is remembered, so a call after a failure tries the whole setup again.
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString near = QStringLiteral("nvdrop0"), far = QStringLiteral("nvdrop1");
    const QString address = QStringLiteral("192.0.2.250");
    if (!ip({QStringLiteral("link"), QStringLiteral("show"), near})
        && !ip({QStringLiteral("link"), QStringLiteral("add"), near, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), far}))
        return QString();
    // The link comes up before the route because the kernel refuses a route over a device that is
    // down. Each step can be repeated, so a retry after a partial failure passes over what is
    // already done.
    const bool ok = ip({QStringLiteral("link"), QStringLiteral("set"), near, QStringLiteral("up")})
        && ip({QStringLiteral("link"), QStringLiteral("set"), far, QStringLiteral("up")})
        && ip({QStringLiteral("route"), QStringLiteral("replace"), address + QStringLiteral("/32"), QStringLiteral("dev"),
               near})
        // A bogus link address the far end does not take: the frames are dropped there.
        && ip({QStringLiteral("neigh"), QStringLiteral("replace"), address, QStringLiteral("lladdr"),
               QStringLiteral("02:00:00:00:02:fa"), QStringLiteral("dev"), near, QStringLiteral("nud"),
               QStringLiteral("permanent")});
    if (ok)
        made = address;
    return made;
}

} // namespace fake
