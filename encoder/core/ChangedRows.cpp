/*
 * Keeps the changed rows of a frame as a short sorted list of bands. A new band is inserted by its
 * top, one pass then joins what overlaps or touches, and a surplus band is merged with its
 * neighbour. Once every row counts as changed, adding has no effect.
 */
#include "encoder/core/ChangedRows.h"

void ChangedRows::add(int top, int bottom)
{
    if (m_all || bottom <= top)
        return;
    int at = 0;
    while (at < m_count && m_top[at] < top)
        ++at;
    for (int i = m_count; i > at; --i) {
        m_top[i] = m_top[i - 1];
        m_bottom[i] = m_bottom[i - 1];
    }
    m_top[at] = top;
    m_bottom[at] = bottom;
    ++m_count;

    // Merge bands that overlap or touch.
    int out = 0;
    for (int i = 1; i < m_count; ++i) {
        // Touching is enough: [0, 4) and [10, 12) plus a new [4, 10) become the single band [0,
        // 12).
        if (m_top[i] <= m_bottom[out]) {
            if (m_bottom[i] > m_bottom[out])
                m_bottom[out] = m_bottom[i];
        } else {
            ++out;
            m_top[out] = m_top[i];
            m_bottom[out] = m_bottom[i];
        }
    }
    m_count = out + 1;

    // One call adds at most one band, so a single merge brings the count back to kMaxBands.
    if (m_count > kMaxBands) {
        // Too many: close the smallest gap.
        int best = 0;
        for (int i = 1; i + 1 < m_count; ++i) {
            if (m_top[i + 1] - m_bottom[i] < m_top[best + 1] - m_bottom[best])
                best = i;
        }
        m_bottom[best] = m_bottom[best + 1];
        for (int i = best + 1; i + 1 < m_count; ++i) {
            m_top[i] = m_top[i + 1];
            m_bottom[i] = m_bottom[i + 1];
        }
        --m_count;
    }
}

void ChangedRows::add(const ChangedRows &other)
{
    if (other.m_all) {
        setAll();
        return;
    }
    for (int i = 0; i < other.m_count; ++i)
        add(other.m_top[i], other.m_bottom[i]);
}
