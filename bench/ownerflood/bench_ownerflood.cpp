// bench_ownerflood: runs the owner check's four floods of another account
// (tests/localapi/ownerflood.h) and prints, for each, the listener thread's
// longest gap, this user's answer times (slowest and median, from the connect
// to the answer) and the connections the kernel dropped for a full listen
// queue (each resent a second later, which a slowest answer of a second or
// more usually is). Needs root, inside a private network namespace:
//   unshare -n -- bash -c 'ip link set lo up && build/bench/ownerflood/bench_ownerflood'
#include "tests/localapi/ownerflood.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (::getuid() != 0) {
        std::fprintf(stderr, "bench_ownerflood: the flood runs as another user, which needs root\n");
        return 2;
    }
    LogCapture log; // the refusals' warnings, away from the user's own log
    int failed = 0;
    for (const ownerflood::Row &row : ownerflood::kRows) {
        const ownerflood::Figures f = ownerflood::run(row);
        if (!f.error.isEmpty() || f.flooderExit != 0 || f.requesterExit != 0) {
            std::fprintf(stderr, "bench_ownerflood: %s: %s (exit codes %d, %d)\n", row.name, qPrintable(f.error),
                         f.flooderExit, f.requesterExit);
            ++failed;
            continue;
        }
        std::printf("RESULT ownerflood row=\"%s\" connects=%d flood_ms=%lld gap=%lld slowest=%d median=%d requests=%d "
                    "unanswered=%d after_flood=%d overflows=%lld rows_before=%d rows_after=%d\n",
                    row.name, f.connects, static_cast<long long>(f.floodMs), static_cast<long long>(f.longestGapMs),
                    f.slowestMs(), f.medianMs(), f.requests, f.failures, f.answeredAfterFlood,
                    static_cast<long long>(f.overflows), f.rowsBefore, f.rowsAfter);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
