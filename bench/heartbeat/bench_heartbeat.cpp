// bench_heartbeat [replies, default 10000] [heart-beats, default 15]: a
// receiver answers each heart-beat with that many replies at once, two sizes
// in turn; prints the time each heart-beat's read took, the replies it read,
// and the most text it kept, so the cost can be seen to grow with the replies
// and the memory not at all. Needs no network.
#include "mirror/stream/rtspbodies.h"
#include "tests/support/heartbeatscript.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
QByteArray reply(int cseq, int width, int height)
{
    const QByteArray json = "{\"casting_win_width\":" + QByteArray::number(width) + ",\"casting_win_height\":"
        + QByteArray::number(height) + ",\"Framerate\":30,\"feature\":1}";
    return "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) + "\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}
} // namespace

int main(int argc, char **argv)
{
    const int replies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int beats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    QByteArray burst;
    for (int i = 0; i < replies; ++i)
        burst += i % 2 ? reply(i, 640, 360) : reply(i, 1280, 720);

    fake::ScriptedHeartbeatInput in;
    rtsp::HeartbeatReader reader;
    qint64 worstUs = 0, totalUs = 0;
    int kept = 0;
    for (int k = 0; k < beats; ++k) {
        in.arrive(in.nowMs() + 5, burst);
        QElapsedTimer t;
        t.start();
        const rtsp::HeartbeatAnswer a = reader.read(&in, 1000);
        const qint64 us = t.nsecsElapsed() / 1000;
        worstUs = std::max(worstUs, us);
        totalUs += us;
        kept = std::max(kept, int(reader.pending().size()));
        std::printf("heart-beat %2d: %6d replies (%d bytes) read in %7.2f ms, last %dx%d\n", k, a.replies,
                    int(burst.size()), double(us) / 1000.0, a.width, a.height);
        in.advanceTo(in.nowMs() + 1020);
    }
    std::printf("\n| replies an answer | bytes an answer | mean read | worst read | most text kept | largest piece |\n"
                "|---|---|---|---|---|---|\n| %d | %d | %.2f ms | %.2f ms | %d B | %d B |\n",
                replies, int(burst.size()), double(totalUs) / beats / 1000.0, double(worstUs) / 1000.0, kept,
                in.largestTake());
    return 0;
}
