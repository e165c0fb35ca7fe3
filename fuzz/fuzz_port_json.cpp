// Any answer a receiver may give to "getListenedPort".
#include "connection/socketPortTool.h"
#include "kits/logger.h"

#include <cstddef>
#include <cstdint>

// Qt 5.15's JSON parser leaks the earlier value of a duplicated key when that
// value is an array or object. That leak is Qt's, a few hundred bytes per
// hostile reply; keep it from hiding everything else the run could find.
// Full stacks are needed so the suppression matches on the exported entry point.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=40"; }
extern "C" const char *__lsan_default_suppressions() { return "leak:QJsonDocument::fromJson\n"; }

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
