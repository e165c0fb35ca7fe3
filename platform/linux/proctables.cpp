#include "platform/linux/proctables.h"

#include "kits/hexdigit.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

namespace platform {
namespace {

// "0100007F:1F90" (IPv4) or 32 hexadecimal digits and a port (IPv6): the
// kernel prints each 32-bit word of the address as it lies in memory, in
// this machine's byte order, so the words are read back the same way.
bool parseEndpoint(const QByteArray &text, SocketEnd *out)
{
    const int colon = text.indexOf(':');
    if (colon != 8 && colon != 32)
        return false;
    bool ok = false;
    out->port = quint16(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    quint8 bytes[16];
    for (int word = 0; word < colon / 8; ++word) {
        const quint32 value = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (colon == 8)
        out->address = ipv4Mapped(bytes);
    else
        std::memcpy(out->address.data(), bytes, 16);
    return true;
}

// The local port of a table row, read where it stands, without taking the
// row apart: "  sl: ADDRESS:PORT ...". -1 when the row has no such field.
int localPortOf(const char *row, const char *end)
{
    const char *p = static_cast<const char *>(std::memchr(row, ':', size_t(end - row)));
    if (!p)
        return -1;
    ++p;
    while (p < end && *p == ' ')
        ++p;
    const char *field = p;
    while (p < end && *p != ' ')
        ++p;
    // The port is the field's last four digits, after its colon.
    if (p - field < 6 || p[-5] != ':')
        return -1;
    int port = 0;
    for (const char *d = p - 4; d < p; ++d) {
        const int v = hexDigitValue(static_cast<unsigned char>(*d));
        if (v < 0)
            return -1;
        port = port * 16 + v;
    }
    return port;
}

} // namespace

// sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
bool readProcSocketTable(const QString &path, const QSet<quint16> &ports,
                         const std::function<bool(const ProcSocketRow &)> &visit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    bool heading = true;
    // One row; false once visit has had enough.
    auto row = [&](const char *row, const char *eol) {
        if (heading) {
            heading = false;
            return true;
        }
        const int port = localPortOf(row, eol);
        if (port < 0 || !ports.contains(quint16(port)))
            return true;
        const QList<QByteArray> cols = QByteArray(row, int(eol - row)).simplified().split(' ');
        if (cols.size() < 10)
            return true;
        ProcSocketRow r;
        if (!parseEndpoint(cols.at(1), &r.local) || !parseEndpoint(cols.at(2), &r.remote))
            return true;
        bool uidOk = false, inodeOk = false;
        const long uid = cols.at(7).toLong(&uidOk);
        r.inode = cols.at(9).toULongLong(&inodeOk);
        if (!inodeOk)
            r.inode = 0;
        r.uid = uidOk ? uid : -1;
        return visit(r);
    };
    // Read a piece at a time (the files show a size of 0: read to their
    // end, whatever it says), so that a reader that has had enough stops
    // the kernel printing the rest.
    const qint64 kPiece = 64 * 1024;
    QByteArray text;
    for (;;) {
        const int kept = text.size();
        text.resize(kept + int(kPiece));
        const qint64 got = f.read(text.data() + kept, kPiece);
        text.resize(kept + int(qMax<qint64>(0, got)));
        if (got <= 0)
            break;
        const char *p = text.constData();
        const char *const end = p + text.size();
        while (const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) {
            if (!row(p, eol))
                return false;
            p = eol + 1;
        }
        text.remove(0, int(p - text.constData())); // a row the piece cut
    }
    return text.isEmpty() || row(text.constData(), text.constData() + text.size());
}

void readProcSocketTables(const char *protocol, const QSet<quint16> &ports,
                          const std::function<bool(const ProcSocketRow &, bool ipv6Table)> &visit)
{
    const QString path = QStringLiteral("/proc/net/") + QLatin1String(protocol);
    if (readProcSocketTable(path, ports, [&](const ProcSocketRow &r) { return visit(r, false); }))
        readProcSocketTable(path + QLatin1Char('6'), ports, [&](const ProcSocketRow &r) { return visit(r, true); });
}

} // namespace platform
