#pragma once
// BGRA -> I420 colour conversion (libyuv, SIMD) of the rows that changed,
// into planes kept from the previous frame. The rows are cut into chunks
// that helper threads take while the caller works on them too: the cores
// x264 leaves idle during the conversion share it, and a helper that is
// late to wake costs nothing but its share.
//
// Chunks start on even rows, so every chroma row is made from the same two
// source rows as in a conversion of the whole frame: the result is the same
// byte for byte.

#include "encoder/core/ChangedRows.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class I420Converter {
public:
    // threads: how many threads convert, the caller included (at least 1).
    explicit I420Converter(int threads);
    ~I420Converter();
    I420Converter(const I420Converter &) = delete;
    I420Converter &operator=(const I420Converter &) = delete;

    // bgra: width x height, rows srcStride bytes apart. Only the rows named
    // by rows are written (chroma rows of a changed pair included); the
    // rest of the planes stays as it was.
    void convert(const unsigned char *bgra, int srcStride, int width, int height, unsigned char *const planes[3],
                 const int strides[3], const ChangedRows &rows);

    int threads() const { return int(m_helpers.size()) + 1; }

private:
    struct Chunk {
        int top;
        int bottom;
    };
    void convertChunk(const Chunk &c) const;
    // Takes chunks of job `generation` (chunkCount of them) until none is left.
    void work(std::uint32_t generation, int chunkCount);
    void helperLoop();

    // The job; written under m_mutex before the generation moves on.
    const unsigned char *m_src = nullptr;
    int m_srcStride = 0;
    int m_width = 0;
    unsigned char *m_planes[3] = {};
    int m_strides[3] = {};
    std::vector<Chunk> m_chunks;
    int m_chunkCount = 0;

    // Generation in the high half, next chunk in the low half: a helper
    // that wakes late cannot take a chunk of a later job with the old job's
    // pointers.
    std::atomic<std::uint64_t> m_next{0};
    std::uint32_t m_generation = 0;
    int m_done = 0;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<std::thread> m_helpers;
};
