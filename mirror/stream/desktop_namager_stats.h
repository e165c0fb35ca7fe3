#pragma once
// Stage times of the capture-encode-send loop: a fixed ring of the latest
// samples per stage (milliseconds), with their 50th and 95th percentiles.
// Recording never allocates, so it costs the loop nothing it would notice;
// the benchmarks keep their own timings in the same type.
//
//   StageTimes t(4096);
//   t.add(ms);                       // per frame
//   StageTimes::Percentiles p = t.percentiles();      // all samples kept
//   p = t.percentiles(t.addedSince(mark));            // the latest ones only

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <vector>

class StageTimes {
public:
    struct Percentiles {
        double p50 = 0;
        double p95 = 0;
        size_t count = 0;
    };

    explicit StageTimes(size_t capacity = 4096);

    void add(double ms);
    void clear();
    // Samples kept (at most the capacity).
    size_t size() const { return m_filled; }
    // Samples ever added; with addedSince, the ones after a mark.
    quint64 added() const { return m_added; }
    size_t addedSince(quint64 mark) const;

    // Over the latest `latest` samples kept (all by default): the sorted
    // samples' element n / 2 and element ceil(n * 0.95) - 1. Zero when empty.
    Percentiles percentiles(size_t latest = size_t(-1)) const;

private:
    std::vector<double> m_ring;
    size_t m_next = 0;
    size_t m_filled = 0;
    quint64 m_added = 0;
};

// The loop's stages, per frame sent: the pacing wait before the capture,
// the capture, the first-frame substitution, the encode, the send, and the
// whole iteration from the pacing's end to the frame's send.
struct LoopStats {
    enum Stage { Pace, Capture, Substitute, Encode, Send, Iteration, StageCount };
    static const char *stageName(Stage s);

    StageTimes stages[StageCount];
    quint64 frames = 0;
    quint64 bytes = 0;
    quint64 keyFrames = 0;
    quint64 reinitialisations = 0;

    void clear();
    // "capture p50 1.20 p95 3.40 ms, ..." over the samples after the marks
    // (one per stage; all samples kept when null), with the frames among
    // them and the key frames so far.
    QString summary(const quint64 *marks = nullptr) const;
};
