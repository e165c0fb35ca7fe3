/*
 * Keeps seven port numbers in one process-wide object, which starts with the defaults and can have
 * its first six slots overwritten from a JSON reply. Parsing goes key by key through toPort, and a
 * refused value leaves its slot as it was. Each slot is a separate atomic, so a reader needs no
 * lock but may see a half-applied reply, with some slots new and others old.
 */
#include "connection/socketPortTool.h"

#include "kits/jsonreader.h"
#include "kits/logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {
const int kDefaults[7] = {51030, 51040, 51060, 52020, 52030, 57395, 54696};
// Entry i is the key for slot i, so the order must match kDefaults. The key stays the default
// number even when the slot holds another port.
const char *const kReplyKeys[6] = {"51030", "51040", "51060", "52020", "52030", "57395"};

const int kMaxPort = 65535;

// Reads one port value the way the receiver may write it. A value that is no
// port at all (out of range, infinite, NaN) gives ok = false so the slot keeps
// its value: rounding such a double to int is undefined.
int toPort(const QJsonValue &v, bool *ok)
{
    *ok = true;
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool parsed = false;
        d = v.toString().trimmed().toDouble(&parsed);
        // Text that is not a number returns 0 with ok still true, so the slot becomes 0 instead of
        // keeping its value.
        if (!parsed)
            return 0;
    } else if (v.isBool()) {
        return v.toBool() ? 1 : 0;
    } else {
        return 0;
    }
    // The negated form also refuses NaN, which fails both comparisons. 65535.4 passes and rounds
    // to 65535, while 65535.5 is refused.
    if (!(d >= -0.5 && d < kMaxPort + 0.5)) {
        *ok = false;
        return 0;
    }
    return qRound(d);
}
} // namespace

socketPortTool *socketPortTool::instance()
{
    static std::atomic<socketPortTool *> table{nullptr};
    static QMutex guard;
    socketPortTool *t = table.load();
    if (!t) {
        QMutexLocker lock(&guard);
        // A second look under the lock: two threads may both have seen null above, and only the
        // first may create the object.
        t = table.load();
        if (!t) {
            t = new socketPortTool;
            table.store(t);
        }
    }
    return t;
}

socketPortTool::socketPortTool()
{
    resetPorts();
}

void socketPortTool::resetPorts()
{
    for (int i = 0; i < 7; ++i)
        m_ports[i].store(kDefaults[i]);
}

void socketPortTool::pausePortJson(const QString &reply)
{
    LOG_DEBUG().nospace() << "socketPortTool::pausePortJson" << " content " << reply;
    if (reply.isEmpty())
        return;
    const QJsonDocument doc = nvjson::parse(reply.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    if (!root.value(QStringLiteral("hasChanged")).toBool(false))
        return;
    const QJsonObject ports = root.value(QStringLiteral("ports")).toObject();
    for (int i = 0; i < 6; ++i) {
        const QString key = QString::fromLatin1(kReplyKeys[i]);
        const QJsonValue value = ports.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        bool ok = false;
        const int port = toPort(value, &ok);
        if (!ok) {
            LOG_WARN() << "socketPortTool::pausePortJson ignores port" << key;
            continue;
        }
        m_ports[i].store(port);
    }
}
