#pragma once
// Reading a byte-range answer's Content-Range header.

#include <QByteArray>

struct ContentRange {
    qint64 first = -1; // -1 when the header is not a satisfied byte range
    qint64 last = -1;
    qint64 total = -1; // -1 when the total is given as "*"
};

// "bytes <first>-<last>/<total or *>", blanks around the parts allowed.
ContentRange parseContentRange(const QByteArray &value);
