#pragma once
// A receiver's heart-beat replies on a clock of the test's own: bytes arrive
// at the times they are given, and a wait moves the clock on instead of
// sleeping. Header-only: the fuzz build uses it too.

#include "mirror/stream/rtspbodies.h"

#include <QByteArray>

#include <algorithm>
#include <map>

namespace fake {

class ScriptedHeartbeatInput : public rtsp::HeartbeatInput {
public:
    // bytes arrive at atMs (not before the clock's now).
    void arrive(qint64 atMs, const QByteArray &bytes)
    {
        if (!bytes.isEmpty())
            m_coming.emplace(std::max(atMs, m_now), bytes);
    }
    void advanceTo(qint64 ms) { m_now = std::max(m_now, ms); }

    QByteArray take(int max) override
    {
        m_largestTake = std::max(m_largestTake, max);
        collect();
        const QByteArray out = m_arrived.mid(m_taken, std::max(max, 0));
        m_taken += out.size();
        if (m_taken == m_arrived.size()) {
            m_arrived.clear();
            m_taken = 0;
        }
        return out;
    }
    bool wait(int ms) override
    {
        collect();
        if (untaken() > 0)
            return true;
        if (!m_coming.empty() && m_coming.begin()->first <= m_now + std::max(ms, 0)) {
            m_now = m_coming.begin()->first;
            collect();
            return true;
        }
        m_now += std::max(ms, 0);
        return false;
    }
    qint64 nowMs() override { return m_now; }

    // The largest piece asked for at once.
    int largestTake() const { return m_largestTake; }
    // Bytes that have arrived and are not yet taken.
    int untaken() const { return m_arrived.size() - m_taken; }

private:
    void collect()
    {
        while (!m_coming.empty() && m_coming.begin()->first <= m_now) {
            m_arrived += m_coming.begin()->second;
            m_coming.erase(m_coming.begin());
        }
    }

    qint64 m_now = 0;
    std::multimap<qint64, QByteArray> m_coming; // in the order given, at equal times
    QByteArray m_arrived;
    int m_taken = 0;
    int m_largestTake = 0;
};

} // namespace fake
