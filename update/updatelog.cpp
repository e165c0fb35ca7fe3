#include "update/updatelog.h"

#include "kits/logger.h"

#include <cstdarg>
#include <cstdio>

void printUpdateLog(const char *format, ...)
{
    if (!nvlog::enabled(nvlog::DebugLevel))
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    nvlog::Logger::instance().write(nvlog::DebugLevel, QString::fromUtf8(buffer));
}
