/*
 * Builds the screenshot request and joins the fragments that answer it. feed reads each datagram
 * through readFragment, then checks it against m_expected and appends its payload to m_buffer.
 * drop resets the whole state after a fault as well as after a finished picture.
 */
#include "preview/screencap.h"

#include <QtEndian>

#include <cstring>

namespace screencap {

namespace {

quint32 be32(const char *at) { return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(at)); }

} // namespace

QByteArray requestDatagram()
{
    static const char kText[] = "getScreenCap";
    QByteArray d(kRequestSize, '\0');
    uchar *p = reinterpret_cast<uchar *>(d.data());
    qToBigEndian<quint32>(26, p);
    // The text's length, 12, goes to offset 12 and the text to 20 through 31, without its
    // terminator.
    qToBigEndian<quint32>(quint32(sizeof kText - 1), p + 12);
    memcpy(p + 20, kText, sizeof kText - 1);
    return d;
}

bool readFragment(const QByteArray &datagram, Fragment *out)
{
    if (datagram.size() < kHeaderSize)
        return false;
    const char *d = datagram.constData();
    const quint32 length = be32(d + 36);
    // The size check above keeps this difference from going negative before the unsigned cast.
    if (length > quint32(datagram.size() - kHeaderSize))
        return false;
    out->kind = be32(d);
    out->total = be32(d + 16);
    out->number = be32(d + 20);
    out->finalNumber = be32(d + 24);
    out->payload = d + kHeaderSize;
    out->payloadLength = int(length);
    return true;
}

void Assembler::drop()
{
    m_buffer = QByteArray();
    m_collecting = false;
    m_expected = 0;
}

bool Assembler::feed(const QByteArray &datagram, QByteArray *picture)
{
    Fragment f;
    if (!readFragment(datagram, &f) || f.kind != kKindScreenshot)
        return false;
    if (f.number == 0) {
        // A new picture; whatever the last one left unfinished is given up.
        drop();
        m_collecting = true;
    }
    if (!m_collecting)
        return false;
    // The sum is taken in 64 bits, so it cannot overflow before the comparison.
    if (f.number != m_expected || f.total > quint32(kMaxPictureBytes)
        || m_buffer.size() + qint64(f.payloadLength) > qint64(kMaxPictureBytes)) {
        drop();
        return false;
    }
    m_buffer.append(f.payload, f.payloadLength);
    if (f.number != f.finalNumber) {
        ++m_expected;
        return false;
    }
    const bool whole = f.total > 0 && quint32(m_buffer.size()) == f.total;
    if (whole)
        *picture = m_buffer;
    drop();
    return whole;
}

} // namespace screencap
