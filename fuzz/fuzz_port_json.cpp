// Any answer a receiver may give to "getListenedPort".
#include "connection/socketPortTool.h"
#include "kits/logger.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        nvlog::Logger::instance().setDebugOutput(false);
        return true;
    }();
    (void)quiet;
    socketPortTool *table = socketPortTool::instance();
    table->resetPorts();
    table->pausePortJson(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    // Whatever the reply, every slot still holds a port number.
    const int ports[] = {table->getVideoPort(), table->getRtspPort(), table->getHeartbeatPort(),
                         table->getControlPort(), table->getStatePort(), table->getMessengerPort()};
    for (int p : ports) {
        if (p < 0 || p > 65535)
            __builtin_trap();
    }
    return 0;
}
