#pragma once
// The update code's printf-style log: one DEBUG line of the process-wide log.

// At most 4095 characters (longer output is cut). The format is always a
// literal of the program, never received text.
void printUpdateLog(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
