#pragma once
// Crash handling. The filter runs in a signal handler on an alternate stack and
// does only what is safe there: it writes the dump file and starts the
// reporter (this program again, with "--crash-report <dump>"), which writes the
// crash log, posts the report when an endpoint is set, and restarts the program.

// Installs the filter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
void installCrashFilter();

// Whether this run is the reporter of a crash ("--crash-report <dump>").
bool isCrashReportRun(int argc, char **argv);
// The reporter's whole run; returns the process's exit code.
int runCrashReporter(int argc, char **argv);

// The environment variable that counts restarts after crashes in a row.
#define NORTAVIA_CRASH_RESTARTS_ENV "NORTAVIA_CRASH_RESTARTS"
