#include "connection/socketPortTool.h"

#include "kits/logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {
const int kDefaults[7] = {51030, 51040, 51060, 52020, 52030, 57395, 54696};
const char *const kReplyKeys[6] = {"51030", "51040", "51060", "52020", "52030", "57395"};

int toPort(const QJsonValue &v)
{
    if (v.isDouble())
        return qRound(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? qRound(d) : 0;
    }
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return 0;
}
} // namespace

socketPortTool *socketPortTool::instance()
{
    static std::atomic<socketPortTool *> table{nullptr};
    static QMutex guard;
    socketPortTool *t = table.load();
    if (!t) {
        QMutexLocker lock(&guard);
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
    LOG_DEBUG() << "socketPortTool::pausePortJson" << " content " << reply;
    if (reply.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject root = doc.object();
    if (!root.value(QStringLiteral("hasChanged")).toBool(false))
        return;
    const QJsonObject ports = root.value(QStringLiteral("ports")).toObject();
    for (int i = 0; i < 6; ++i) {
        const QString key = QString::fromLatin1(kReplyKeys[i]);
        if (!ports.contains(key) || ports.value(key).isNull())
            continue;
        m_ports[i].store(toPort(ports.value(key)));
    }
}
