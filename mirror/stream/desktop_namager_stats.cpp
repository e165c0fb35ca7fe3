/*
 * Keeps recent stage durations in a fixed ring per stage and turns them into percentiles and a
 * one-line text. New samples overwrite the oldest, while a separate running total lets a caller
 * remember a mark and later ask about just the samples added after it. The text builder uses those
 * marks to choose how far back each stage's percentiles look.
 */
#include "mirror/stream/desktop_namager_stats.h"

#include <algorithm>
#include <cmath>

// At least one slot, since add() and percentiles() divide by the ring's size.
StageTimes::StageTimes(size_t capacity) : m_ring(std::max<size_t>(capacity, 1)) {}

void StageTimes::add(double ms)
{
    m_ring[m_next] = ms;
    m_next = (m_next + 1) % m_ring.size();
    m_filled = std::min(m_filled + 1, m_ring.size());
    ++m_added;
}

void StageTimes::clear()
{
    m_next = 0;
    m_filled = 0;
    m_added = 0;
}

// A mark above the total, as one taken before clear() can be, gives 0. With 4096 slots and 5000
// samples added since the mark, the result is 4096, because the rest are overwritten.
size_t StageTimes::addedSince(quint64 mark) const
{
    const quint64 n = m_added > mark ? m_added - mark : 0;
    return size_t(std::min<quint64>(n, m_filled));
}

StageTimes::Percentiles StageTimes::percentiles(size_t latest) const
{
    Percentiles p;
    const size_t n = std::min(latest, m_filled);
    if (n == 0)
        return p;
    // The ring's size is added before subtracting so that the unsigned index cannot drop below
    // zero: with 4 slots and m_next 1, the walk reads slots 0, 3, 2, 1. Sorting a copy leaves the
    // ring in arrival order.
    std::vector<double> v(n);
    // The latest n, walking back from the newest.
    for (size_t i = 0; i < n; ++i)
        v[i] = m_ring[(m_next + m_ring.size() - 1 - i) % m_ring.size()];
    std::sort(v.begin(), v.end());
    p.count = n;
    // With 10 samples p50 is v[5] and p95 is v[9], since 9.5 rounds up to 10. A single sample
    // serves as both.
    p.p50 = v[n / 2];
    p.p95 = v[std::min(n - 1, size_t(std::ceil(double(n) * 0.95)) - 1)];
    return p;
}

const char *LoopStats::stageName(Stage s)
{
    switch (s) {
    case Pace: return "pace";
    case Capture: return "capture";
    case Substitute: return "first frame";
    case Encode: return "encode";
    case Send: return "send";
    case Iteration: return "iteration";
    case StageCount: break;
    }
    return "";
}

void LoopStats::clear()
{
    for (StageTimes &t : stages)
        t.clear();
    frames = bytes = keyFrames = reinitialisations = 0;
}

QString LoopStats::summary(const quint64 *marks) const
{
    QString text;
    for (int s = 0; s < StageCount; ++s) {
        const StageTimes &t = stages[s];
        const StageTimes::Percentiles p = t.percentiles(marks ? t.addedSince(marks[s]) : size_t(-1));
        // A stage without samples in the window is left out, not shown as zero.
        if (p.count == 0)
            continue;
        text += QString::asprintf("%s p50 %.2f p95 %.2f ms, ", stageName(Stage(s)), p.p50, p.p95);
    }
    // With marks, the frames of the window; the key frames are the cast's.
    const quint64 shown = marks ? quint64(stages[Iteration].addedSince(marks[Iteration])) : frames;
    text += QString::asprintf("%llu frames, %llu key frames in the cast", static_cast<unsigned long long>(shown),
                              static_cast<unsigned long long>(keyFrames));
    return text;
}
