#pragma once
// Counting a side's records by name, and waiting for them: "the server saw
// the request go" is at least one "disconnect" after the index it had before.
#include "tests/support/fakereceiver.h"

namespace fake {

// How many of records from index from on are named what.
inline int countOf(const QList<Record> &records, const QString &what, int from = 0)
{
    int n = 0;
    for (int i = qMax(0, from); i < records.size(); ++i)
        n += records.at(i).what == what;
    return n;
}

inline int countOf(const Recorder &recorder, const QString &what, int from = 0)
{
    return countOf(recorder.all(), what, from);
}

// Waits until at least n records named what have come from index from on.
inline bool waitForCountOf(const Recorder &recorder, const QString &what, int n, int from, int timeoutMs)
{
    return recorder.waitFor([&](const QList<Record> &r) { return countOf(r, what, from) >= n; }, timeoutMs);
}

} // namespace fake
