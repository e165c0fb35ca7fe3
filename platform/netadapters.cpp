#include "platform/netadapters.h"

#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {
QMutex sourceMutex;
NetAdapterSource &source()
{
    static NetAdapterSource s;
    return s;
}
} // namespace

void setNetAdapterSource(NetAdapterSource s)
{
    QMutexLocker lock(&sourceMutex);
    source() = std::move(s);
}

bool netAdapters(QList<NetAdapter> *out)
{
    NetAdapterSource s;
    {
        QMutexLocker lock(&sourceMutex);
        s = source();
    }
    out->clear();
    return s ? s(out) : systemNetAdapters(out);
}

} // namespace platform
