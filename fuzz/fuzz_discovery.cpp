// Any datagram a host on the LAN may send to the discovery port.
#include "connection/ReceiverFeature.h"
#include "connection/discoveryreply.h"
#include "connection/receivername.h"
#include "kits/logger.h"

#include <QHostAddress>

#include <cstddef>
#include <cstdint>

// Passes the whole input, even an empty one, as one datagram to the reply collector, and traps if
// a collected name exceeds kMaxReceiverNameLength or holds a control character.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so debug output is turned off once, before the first datagram is read.
    static const bool quiet = [] {
        nvlog::Logger::instance().setDebugOutput(false);
        return true;
    }();
    (void)quiet;
    // An IPv4 sender in the mapped form a dual-stack IPv6 socket reports.
    static const QHostAddress mapped(QStringLiteral("::ffff:192.0.2.2"));
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    MdnsDeviceList *batch = nullptr;
    collectDiscoveryReply(datagram, mapped, &batch);
    if (batch) {
        for (const MdnsDeviceInfo &r : *batch) {
            (void)ReceiverFeature::has(r.feature, ReceiverFeature::havePassword);
            if (r.name.size() > kMaxReceiverNameLength)
                __builtin_trap();
            for (const QChar c : r.name)
                if (c.category() == QChar::Other_Control)
                    __builtin_trap();
        }
    }
    // May still be null here, which delete accepts.
    delete batch;
    return 0;
}
