/*
 * Passes printf-style arguments on to the process-wide log at debug level.
 */
#include "update/updatelog.h"

#include "kits/logger.h"

void printUpdateLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    nvlog::vwrite(nvlog::DebugLevel, nullptr, 4096, format, args);
    va_end(args);
}
