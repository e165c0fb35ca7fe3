/*
 * Converts the changed rows of a BGRA frame to I420 on the calling thread and a fixed set of
 * helpers. convert writes the job and its chunk list under the mutex, then publishes it by storing
 * a new generation in the atomic m_next. Caller and helpers claim chunks from that counter in
 * work, and convert returns once m_done shows that all are finished. One object handles one
 * convert call at a time, as the job fields are shared.
 */
#include "encoder/core/I420Converter.h"

#include <libyuv/convert.h>

#include <algorithm>

namespace {

// Small enough to share 1080 rows fairly between a few threads, large
// enough that taking a chunk costs little beside converting it.
constexpr int kChunkRows = 64;

} // namespace

// The caller counts as one thread: 4 gives three helpers, while 1 or less gives none and the
// caller converts everything.
I420Converter::I420Converter(int threads)
{
    const int helpers = std::max(0, threads - 1);
    for (int i = 0; i < helpers; ++i)
        m_helpers.emplace_back(&I420Converter::helperLoop, this);
}

I420Converter::~I420Converter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that a helper between testing its condition and going to sleep
        // cannot miss the wake-up.
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers)
        t.join();
}

void I420Converter::convertChunk(const Chunk &c) const
{
    // Chunk tops are even, so luma row 64 maps exactly to chroma row 32.
    const int uvTop = c.top / 2;
    // Bytes B, G, R, A in memory are libyuv's "ARGB".
    libyuv::ARGBToI420(m_src + size_t(c.top) * size_t(m_srcStride), m_srcStride,
                       m_planes[0] + size_t(c.top) * size_t(m_strides[0]), m_strides[0],
                       m_planes[1] + size_t(uvTop) * size_t(m_strides[1]), m_strides[1],
                       m_planes[2] + size_t(uvTop) * size_t(m_strides[2]), m_strides[2], m_width,
                       c.bottom - c.top);
}

void I420Converter::work(std::uint32_t generation, int chunkCount)
{
    int finished = 0;
    for (;;) {
        std::uint64_t v = m_next.load(std::memory_order_acquire);
        int index = -1;
        // A failed exchange reloads v, so generation and index are tested again before each try.
        // With generation 5 and index 2, success claims chunk 2 and leaves index 3.
        while (std::uint32_t(v >> 32) == generation && int(std::uint32_t(v)) < chunkCount) {
            if (m_next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) {
                index = int(std::uint32_t(v));
                break;
            }
        }
        if (index < 0)
            break;
        convertChunk(m_chunks[size_t(index)]);
        ++finished;
    }
    if (finished == 0)
        return;
    // Chunks are counted after conversion, so the caller cannot return and change the job while
    // one is still being worked on.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done += finished;
    if (m_done == m_chunkCount)
        m_finished.notify_all();
}

void I420Converter::helperLoop()
{
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t generation = 0;
        int count = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Comparing generations covers spurious wake-ups and jobs published while this helper
            // was busy; it simply joins the latest one.
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            generation = m_generation;
            count = m_chunkCount;
            seen = generation;
        }
        work(generation, count);
    }
}

void I420Converter::convert(const unsigned char *bgra, int srcStride, int width, int height,
                            unsigned char *const planes[3], const int strides[3], const ChangedRows &rows)
{
    if (!bgra || width <= 0 || height <= 0 || rows.none())
        return;
    std::uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_src = bgra;
        m_srcStride = srcStride;
        m_width = width;
        for (int i = 0; i < 3; ++i) {
            m_planes[i] = planes[i];
            m_strides[i] = strides[i];
        }
        // Reserved once for the most chunks a frame of this height can give.
        const size_t most = size_t(height / kChunkRows + ChangedRows::kMaxBands + 2);
        if (m_chunks.size() < most)
            m_chunks.resize(most);
        int n = 0;
        auto cut = [&](int top, int bottom) {
            // Whole row pairs: a chroma row depends on both of its rows.
            top = std::max(0, top) & ~1;
            // Rows 5 to 9 become 4 to 10. With an odd height the last row stays alone, because
            // bottom is capped at height.
            bottom = std::min(height, (bottom + 1) & ~1);
            // Rounding can make neighbours overlap: 3 to 5 becomes 2 to 6 and 5 to 9 becomes 4 to
            // 10, so the second is cut to 6 to 10. This relies on bands arriving in rising order.
            if (n > 0 && top < m_chunks[size_t(n - 1)].bottom)
                top = m_chunks[size_t(n - 1)].bottom;
            // A full frame of 1080 rows gives 17 chunks, the last from 1024 to 1080.
            for (int t = top; t < bottom; t += kChunkRows)
                m_chunks[size_t(n++)] = Chunk{t, std::min(bottom, t + kChunkRows)};
        };
        if (rows.all()) {
            cut(0, height);
        } else {
            for (int i = 0; i < rows.count(); ++i)
                cut(rows.top(i), rows.bottom(i));
        }
        m_chunkCount = n;
        m_done = 0;
        if (n == 0)
            return;
        generation = ++m_generation;
        // Resets the chunk index to 0 and opens the job. The release order makes the fields above
        // visible to threads that load m_next with acquire.
        m_next.store(std::uint64_t(generation) << 32, std::memory_order_release);
    }
    // A single chunk is left to the caller, as waking helpers would gain nothing.
    if (!m_helpers.empty() && m_chunkCount > 1)
        m_wake.notify_all();
    work(generation, m_chunkCount);
    std::unique_lock<std::mutex> lock(m_mutex);
    // After this wait no thread reads bgra or writes the planes, so the caller may reuse them.
    m_finished.wait(lock, [&] { return m_done == m_chunkCount; });
}
