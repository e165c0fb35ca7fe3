#pragma once
// Which rows of a frame changed since the previous one: a few sorted,
// disjoint half-open bands [top, bottom), or "every row" when nothing is
// known. A fixed number of bands, so that keeping it per frame allocates
// nothing; past that bands are merged, which only ever adds rows.

class ChangedRows {
public:
    static constexpr int kMaxBands = 32;

    // Every row (the start: nothing is known about the previous frame).
    void setAll()
    {
        m_all = true;
        m_count = 0;
    }
    // No row changed.
    void clear()
    {
        m_all = false;
        m_count = 0;
    }
    bool all() const { return m_all; }
    bool none() const { return !m_all && m_count == 0; }

    // Adds rows top .. bottom - 1; empty bands are ignored.
    void add(int top, int bottom);
    void add(const ChangedRows &other);

    int count() const { return m_count; }
    int top(int i) const { return m_top[i]; }
    int bottom(int i) const { return m_bottom[i]; }

private:
    bool m_all = true;
    int m_count = 0;
    // One spare slot: a band is inserted before the closest two are merged.
    int m_top[kMaxBands + 1] = {};
    int m_bottom[kMaxBands + 1] = {};
};
