/*
 * Describes the machine's present devices of one kind as text, read from sysfs and procfs. A query
 * goes from enumDeviceInfo to collectDeviceProperties, which has devicesOf pick the reader for the
 * kind, then formats either one record or every description into the caller's buffer. The device
 * list is not cached: each query builds it afresh, so an index holds only while the devices stay
 * the same. The shared state is the root prefix under which the paths are looked up, guarded by a
 * mutex.
 */
#include "platform/deviceinfo.h"

#include "platform/virtualdisplaydriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
QMutex g_rootMutex;
// Empty means the real root; otherwise it ends in a slash, because the readers append paths such
// as sys/class/net/ straight to it.
QString g_root;

QString root()
{
    QMutexLocker lock(&g_rootMutex);
    return g_root.isEmpty() ? QStringLiteral("/") : g_root;
}

// Both arrays are indexed by kind, entry for entry, so their order must follow the DeviceClass
// values and their length the 0 to 5 range check in collectDeviceProperties.
const char *const kClassNames[] = {"Mouse", "System", "USB", "Net", "Keyboard", "MEDIA"};
const char *const kClassGuids[] = {
    "{4D36E96F-E325-11CE-BFC1-08002BE10318}", "{4D36E97D-E325-11CE-BFC1-08002BE10318}",
    "{36FC9E60-C465-11CF-8056-444553540000}", "{4D36E972-E325-11CE-BFC1-08002BE10318}",
    "{4D36E96B-E325-11CE-BFC1-08002BE10318}", "{4D36E96C-E325-11CE-BFC1-08002BE10318}",
};

// One present device; an empty field cannot be read.
struct DeviceRecord {
    QByteArray description;
    QByteArray hardwareId;
    QByteArray compatibleIds;
    QByteArray service;
    QByteArray driver;
    QByteArray mfg;
    QByteArray location;
    QByteArray powerData;
    QByteArray friendlyName;
    QByteArray locationPaths;
};

// The whole file is read and trimmed, since sysfs values end in a line break; a missing file and
// an empty one look the same to callers.
QByteArray readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll().trimmed();
}

// A driver link to ../bus/usb/drivers/usbhid gives usbhid; a device with no driver bound has no
// link and gives an empty name.
QByteArray linkName(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() ? QFileInfo(info.symLinkTarget()).fileName().toLocal8Bit() : QByteArray();
}

QStringList sortedEntries(const QString &dir)
{
    // Sorting by name keeps member indexes steady between calls while the devices do not change.
    QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return names;
}

QList<DeviceRecord> usbDevices(const QString &top)
{
    QList<DeviceRecord> out;
    // The virtual display's device, while a monitor can be added on this
    // display; first, so that a short buffer still holds it.
    if (VirtualDisplayDriver::instance().canAddMonitor()) {
        DeviceRecord r;
        r.description = vdd::kDeviceString;
        r.friendlyName = vdd::kDeviceString;
        out.append(r);
    }
    const QString base = top + QStringLiteral("sys/bus/usb/devices/");
    for (const QString &name : sortedEntries(base)) {
        const QString dir = base + name + QLatin1Char('/');
        const QByteArray product = readLine(dir + QStringLiteral("product"));
        // USB interfaces are listed beside the devices but have no product text, so they drop out
        // here.
        if (product.isEmpty())
            continue;
        DeviceRecord r;
        r.description = product;
        r.friendlyName = product;
        const QByteArray vid = readLine(dir + QStringLiteral("idVendor"));
        const QByteArray pid = readLine(dir + QStringLiteral("idProduct"));
        // Both ids are needed: 12ab and 34cd give USB\VID_12AB&PID_34CD, while one alone leaves
        // the field empty.
        if (!vid.isEmpty() && !pid.isEmpty())
            r.hardwareId = "USB\\VID_" + vid.toUpper() + "&PID_" + pid.toUpper();
        r.driver = linkName(dir + QStringLiteral("driver"));
        r.service = r.driver;
        r.mfg = readLine(dir + QStringLiteral("manufacturer"));
        r.location = name.toLocal8Bit();
        r.locationPaths = (base + name).toLocal8Bit();
        out.append(r);
    }
    return out;
}

// Input devices of /proc/bus/input/devices whose handlers include handler.
QList<DeviceRecord> inputDevices(const QString &top, const QByteArray &handler)
{
    QList<DeviceRecord> out;
    QFile f(top + QStringLiteral("proc/bus/input/devices"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> blocks = f.readAll().split('\n');
    // The source lists a device as a block of tagged lines closed by a blank one. Fields gather in
    // r until the block ends, because the handlers that decide on it come after the name.
    DeviceRecord r;
    QByteArray handlers;
    // Closes one block: keeps the record if a handler name starts with the wanted text, so mouse
    // matches mouse0, then clears both for the next block. A device with several handlers can turn
    // up under both the mouse and the keyboard kind.
    auto flush = [&] {
        const QList<QByteArray> hs = handlers.simplified().split(' ');
        bool match = false;
        for (const QByteArray &h : hs)
            match = match || h.startsWith(handler);
        if (match && !r.description.isEmpty())
            out.append(r);
        r = DeviceRecord();
        handlers.clear();
    };
    for (const QByteArray &line : blocks) {
        if (line.trimmed().isEmpty()) {
            flush();
        } else if (line.startsWith("N: Name=")) {
            QByteArray name = line.mid(8).trimmed();
            if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
                name = name.mid(1, name.size() - 2);
            r.description = name;
            r.friendlyName = name;
        } else if (line.startsWith("H: Handlers=")) {
            handlers = line.mid(12);
            r.service = handlers.simplified();
        } else if (line.startsWith("S: Sysfs=")) {
            r.locationPaths = line.mid(9).trimmed();
        } else if (line.startsWith("P: Phys=")) {
            r.location = line.mid(8).trimmed();
        } else if (line.startsWith("I: ")) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Vendor=(\\w+) Product=(\\w+)"))
                                                  .match(QString::fromLatin1(line));
            if (m.hasMatch())
                r.hardwareId = "INPUT\\VID_" + m.captured(1).toUpper().toLatin1() + "&PID_"
                    + m.captured(2).toUpper().toLatin1();
        }
    }
    // Covers a last block with no blank line after it; if there was one, the record is empty and
    // nothing is added.
    flush();
    return out;
}

QList<DeviceRecord> netDevices(const QString &top)
{
    QList<DeviceRecord> out;
    const QString base = top + QStringLiteral("sys/class/net/");
    for (const QString &name : sortedEntries(base)) {
        if (name == QLatin1String("lo"))
            continue;
        DeviceRecord r;
        r.description = name.toLocal8Bit();
        r.friendlyName = r.description;
        r.driver = linkName(base + name + QStringLiteral("/device/driver"));
        r.service = r.driver;
        r.locationPaths = (base + name).toLocal8Bit();
        out.append(r);
    }
    return out;
}

QList<DeviceRecord> mediaDevices(const QString &top)
{
    QList<DeviceRecord> out;
    QFile f(top + QStringLiteral("proc/asound/cards"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then a line of detail.
    static const QRegularExpression card(QStringLiteral("^\\s*(\\d+)\\s+\\[([^\\]]*)\\]:\\s*(\\S+)\\s+-\\s+(.*)$"));
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = card.match(QString::fromLocal8Bit(line));
        // The detail lines carry no bracketed id, so they fail the match. The sample line above
        // gives location card0.
        if (!m.hasMatch())
            continue;
        DeviceRecord r;
        r.description = m.captured(4).trimmed().toLocal8Bit();
        r.friendlyName = r.description;
        r.driver = m.captured(3).toLocal8Bit();
        r.service = r.driver;
        r.location = "card" + m.captured(1).toLocal8Bit();
        out.append(r);
    }
    return out;
}

QList<DeviceRecord> systemDevices(const QString &top)
{
    QList<DeviceRecord> out;
    const QString base = top + QStringLiteral("sys/bus/platform/devices/");
    for (const QString &name : QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                    QDir::Name)) {
        DeviceRecord r;
        r.description = name.toLocal8Bit();
        r.friendlyName = r.description;
        r.driver = linkName(base + name + QStringLiteral("/driver"));
        r.service = r.driver;
        r.locationPaths = (base + name).toLocal8Bit();
        out.append(r);
    }
    return out;
}

// The present devices of a kind; false when the class cannot be read at all.
bool devicesOf(int kind, QList<DeviceRecord> *out)
{
    // A reader gives an empty list for a missing source, so the existence test is what tells a
    // class that cannot be read from one with no devices. USB and media skip that test: there a
    // missing source counts as no devices found.
    const QString top = root();
    switch (kind) {
    case DeviceClassMouse:
        *out = inputDevices(top, "mouse");
        return QFileInfo::exists(top + QStringLiteral("proc/bus/input/devices"));
    case DeviceClassSystem:
        *out = systemDevices(top);
        return QFileInfo::exists(top + QStringLiteral("sys/bus/platform/devices"));
    case DeviceClassUsb:
        *out = usbDevices(top);
        return true;
    case DeviceClassNet:
        *out = netDevices(top);
        return QFileInfo::exists(top + QStringLiteral("sys/class/net"));
    case DeviceClassKeyboard:
        *out = inputDevices(top, "kbd");
        return QFileInfo::exists(top + QStringLiteral("proc/bus/input/devices"));
    case DeviceClassMedia:
        *out = mediaDevices(top);
        return true;
    default:
        return false;
    }
}

// Appends as much of text as fits, keeping room for the final zero.
void append(QByteArray *into, const QByteArray &text, int outSize)
{
    // With outSize 16 and 10 bytes already in, room is 5: longer text is cut, and later calls add
    // nothing.
    const int room = outSize - 1 - into->size();
    if (room > 0)
        into->append(text.left(room));
}
} // namespace

int enumDeviceInfo(int kind, int flags, int memberIndex, char *out, int outSize)
{
    // These failures are negative, while collectDeviceProperties returns positive errno values, so
    // a caller can tell them apart.
    if (kind == -1 || flags == -1)
        return -1;
    if (!out)
        return -2;
    return collectDeviceProperties(memberIndex, kind, out, outSize);
}

int collectDeviceProperties(int memberIndex, int kind, char *out, int outSize)
{
    if (!out || outSize < 1)
        return EINVAL;
    // Ended here so that each error return below leaves an empty string.
    out[0] = '\0';
    if (kind < 0 || kind > 5)
        return EINVAL;
    QList<DeviceRecord> devices;
    if (!devicesOf(kind, &devices))
        return ENOENT;
    QByteArray text;
    int result = 0;
    // Index -1 asks for every description, joined with no separator.
    if (memberIndex == -1) {
        for (const DeviceRecord &d : devices)
            append(&text, d.description, outSize);
    } else if (memberIndex < 0 || memberIndex >= devices.size()) {
        result = ENXIO;
    } else {
        const DeviceRecord &d = devices[memberIndex];
        const QByteArray className = kClassNames[kind];
        const QByteArray classGuid = kClassGuids[kind];
        const QList<QPair<const char *, QByteArray>> props = {
            {"Device Description:\t", d.description}, {"Hardware ID:\t", d.hardwareId},
            {"Compatible ID:\t", d.compatibleIds},     {"Service:\t\t", d.service},
            {"Class:\t\t", className},                 {"Class GUID:\t", classGuid},
            {"Driver:\t\t", d.driver},                 {"MFG:\t\t", d.mfg},
            {"Location Information:\t", d.location},   {"Device Power Data:\t", d.powerData},
            {"Friendly name:\t", d.friendlyName},      {"Location path:\t", d.locationPaths},
        };
        for (const auto &p : props) {
            append(&text, p.first, outSize);
            // ENODATA marks a partial answer: the label of the empty field and the other fields
            // are still written.
            if (p.second.isEmpty())
                result = ENODATA;
            append(&text, p.second + '\n', outSize);
        }
    }
    // The limit in append keeps text at outSize - 1 bytes or fewer, so the final zero fits.
    std::memcpy(out, text.constData(), size_t(text.size()));
    out[text.size()] = '\0';
    return result;
}

// An empty root restores the real one; /tmp/fake is stored as /tmp/fake/ to keep the slash the
// readers rely on.
void setDeviceRootForTests(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_root = root;
    if (!g_root.isEmpty() && !g_root.endsWith(QLatin1Char('/')))
        g_root += QLatin1Char('/');
}

} // namespace platform
