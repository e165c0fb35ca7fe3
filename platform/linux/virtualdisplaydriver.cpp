/*
 * Emulates a virtual display driver on X: it adds a RandR monitor beside the real outputs, growing
 * the X screen where needed, and serves its picture through handle-based device calls. A client
 * opens a device, plugs the monitor in and repeats the wait call, which returns a frame info block
 * describing the pixels in a shared section. Pictures come from the X screen or from postImage, as
 * m_feed says. m_mutex guards the state, and methods ending in Locked need it held. Closing the
 * handle that plugged the monitor in removes the monitor.
 */
#include "platform/virtualdisplaydriver.h"

#include "kits/logger.h"
#include "platform/clock.h"
#include "platform/randrmonitor.h"
#include "platform/screencapture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Least significant byte first, whatever the host's order: 0x0102 becomes 02 01 00 00.
void putU32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The name the driver gives its monitor, read by the display list without
// the driver's lock (which is held across X requests).
QMutex gNameMutex;
QString &monitorNameShown()
{
    static QString name = QString::fromLatin1(vdd::kTargetName);
    return name;
}

// Some callers hold m_mutex here, so the order is m_mutex, then gNameMutex; taking them the other
// way round could deadlock.
void showMonitorName(const QString &name)
{
    QMutexLocker lock(&gNameMutex);
    monitorNameShown() = name;
}

// Where a monitor of that size goes: right of the outputs, top-aligned, as a
// desktop is extended.
QRect placeBesideOutputs(const QSize &size)
{
    // Outputs covering 1920x1080 from 0,0 put the new monitor at 1920,0. With no output area to go
    // by, the whole X screen stands in for it.
    QRect outputs = randrOutputsRect();
    if (outputs.isEmpty()) {
        QSize screen;
        randrScreenSize(&screen, nullptr);
        outputs = QRect(QPoint(0, 0), screen);
    }
    return QRect(QPoint(outputs.x() + outputs.width(), outputs.y()), size);
}

} // namespace

VirtualDisplayDriver &VirtualDisplayDriver::instance()
{
    static VirtualDisplayDriver driver;
    return driver;
}

VirtualDisplayDriver::VirtualDisplayDriver() = default;

VirtualDisplayDriver::~VirtualDisplayDriver()
{
    // A monitor left behind would outlive the process on the server. The
    // log may already be gone at this point: nothing is written.
    QMutexLocker lock(&m_mutex);
    unplugLocked(false);
}

QString VirtualDisplayDriver::deviceStringOfMonitor(const QString &monitorName)
{
    // Our own monitor gets the fixed device string that changeMode expects; others go by their own
    // name.
    QMutexLocker lock(&gNameMutex);
    return monitorName == monitorNameShown() ? QString::fromLatin1(vdd::kDeviceString) : monitorName;
}

void VirtualDisplayDriver::setInstalled(bool installed)
{
    QMutexLocker lock(&m_mutex);
    m_installed = installed;
}

bool VirtualDisplayDriver::isInstalled() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed)
            return false;
    }
    return randrMonitorsAvailable();
}

// A dry run of plugInLocked's placement: it computes the same area from the default mode but
// changes nothing on the server. A monitor already plugged in counts as success, and why may be
// null.
bool VirtualDisplayDriver::canAddMonitor(QString *why) const
{
    QSize mode;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed) {
            if (why)
                *why = QStringLiteral("the virtual display driver is not installed");
            return false;
        }
        if (m_pluggedBy != 0)
            return true;
        mode = m_defaultMode;
    }
    if (!randrMonitorsAvailable(why))
        return false;
    const QRect area = placeBesideOutputs(mode);
    QSize current, maximum;
    if (!randrScreenSize(&current, &maximum)) {
        if (why)
            *why = QStringLiteral("there is no X display");
        return false;
    }
    // right() is x + width - 1, hence the + 1: a monitor 1920 wide at x 1920 needs a screen 3840
    // wide.
    if (area.right() + 1 > maximum.width() || area.bottom() + 1 > maximum.height()) {
        if (why)
            *why = QStringLiteral("the X screen may grow to %1x%2, a %3x%4 monitor right of the outputs needs %5x%6")
                       .arg(maximum.width())
                       .arg(maximum.height())
                       .arg(mode.width())
                       .arg(mode.height())
                       .arg(qMax(current.width(), area.right() + 1))
                       .arg(qMax(current.height(), area.bottom() + 1));
        return false;
    }
    return true;
}

void VirtualDisplayDriver::setTargetName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_targetName = name;
    // While a monitor is plugged in, the shown name has to stay the one it was created with; the
    // new name waits for the next plug-in.
    if (m_pluggedBy == 0)
        showMonitorName(name);
}

void VirtualDisplayDriver::setConfirmDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_confirmDelayMs = ms;
}

void VirtualDisplayDriver::setModeChangeRefused(bool refused)
{
    QMutexLocker lock(&m_mutex);
    m_modeRefused = refused;
}

void VirtualDisplayDriver::setDefaultMode(const QSize &size)
{
    QMutexLocker lock(&m_mutex);
    m_defaultMode = size;
}

void VirtualDisplayDriver::setImageFeed(ImageFeed feed)
{
    QMutexLocker lock(&m_mutex);
    m_feed = feed;
}

bool VirtualDisplayDriver::isPlugged() const
{
    QMutexLocker lock(&m_mutex);
    return m_pluggedBy != 0;
}

QRect VirtualDisplayDriver::rect() const
{
    QMutexLocker lock(&m_mutex);
    return m_rect;
}

int VirtualDisplayDriver::acknowledgements() const
{
    QMutexLocker lock(&m_mutex);
    return m_acks;
}

// Handles are marked closed rather than erased, so a wait still running wakes, sees the mark and
// has its own entry removed.
void VirtualDisplayDriver::resetForTests()
{
    QMutexLocker lock(&m_mutex);
    unplugLocked();
    for (auto &h : m_handles) {
        h.second.closed = true;
        h.second.abort = true;
    }
    m_wake.wakeAll();
    m_installed = true;
    m_targetName = QString::fromLatin1(vdd::kTargetName);
    showMonitorName(m_targetName);
    m_confirmDelayMs = 0;
    m_modeRefused = false;
    m_defaultMode = QSize(1920, 1080);
    m_feed = ImageFeed::Screen;
    m_section.reset();
    m_infoPending = false;
    m_acks = 0;
}

// Sizes the X screen to hold the area. After a growth it may also shrink again, but not below the
// size from before. With 1920x1080 before and an area of 1280x720 at 1920,0 the result is
// 3200x1080. why must not be null.
bool VirtualDisplayDriver::makeRoomLocked(const QRect &area, QString *why)
{
    QSize current, maximum;
    if (!randrScreenSize(&current, &maximum)) {
        *why = QStringLiteral("there is no X display");
        return false;
    }
    const QSize floor = m_screenGrown ? m_screenBefore : current;
    const QSize needed(qMax(floor.width(), area.right() + 1), qMax(floor.height(), area.bottom() + 1));
    if (needed == current)
        return true;
    if (needed.width() > maximum.width() || needed.height() > maximum.height()) {
        *why = QStringLiteral("the X screen may grow to %1x%2, the monitor at %3,%4 %5x%6 needs %7x%8")
                   .arg(maximum.width())
                   .arg(maximum.height())
                   .arg(area.x())
                   .arg(area.y())
                   .arg(area.width())
                   .arg(area.height())
                   .arg(needed.width())
                   .arg(needed.height());
        return false;
    }
    if (!setRandrScreenSize(needed, why))
        return false;
    // Only the first growth records the old size; if a later mode change overwrote it,
    // unplugLocked would restore a grown size.
    if (!m_screenGrown) {
        m_screenGrown = true;
        m_screenBefore = current;
    }
    return true;
}

// Returns true also when another handle plugged the monitor in; that handle stays the owner, so
// closing this one leaves the monitor in place.
bool VirtualDisplayDriver::plugInLocked(int handle)
{
    if (m_pluggedBy != 0)
        return true;
    QString why;
    // A Wayland desktop's Xwayland: nothing shows a monitor added there, and
    // its screen reads black.
    if (screenThroughDesktop()) {
        LOG_WARN() << "virtual monitor: none is added on a Wayland desktop's X server";
        return false;
    }
    if (!randrMonitorsAvailable(&why)) {
        LOG_WARN().noquote() << "virtual monitor: cannot add one:" << why;
        return false;
    }
    const QRect area = placeBesideOutputs(m_defaultMode);
    // The screen grows first, so that the area lies within it when the monitor is set. If the
    // second step fails, the growth is undone below.
    if (!makeRoomLocked(area, &why) || !setRandrMonitor(m_targetName, area, &why)) {
        LOG_WARN().noquote() << "virtual monitor: cannot add one:" << why;
        if (m_screenGrown) {
            setRandrScreenSize(m_screenBefore);
            m_screenGrown = false;
        }
        return false;
    }
    // Kept apart from m_targetName, which may change while plugged in; unplugLocked must delete
    // the monitor under the name it was created with.
    m_monitorName = m_targetName;
    showMonitorName(m_monitorName);
    m_rect = area;
    m_pluggedBy = handle;
    m_pluggedAt = monotonicMs();
    LOG_INFO().noquote() << QStringLiteral("virtual monitor %1 added at %2,%3 %4x%5")
                                .arg(m_monitorName)
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height());
    return true;
}

void VirtualDisplayDriver::unplugLocked(bool log)
{
    if (m_pluggedBy == 0)
        return;
    m_pluggedBy = 0;
    m_rect = QRect();
    // The monitor goes before the screen shrinks, or it would lie beyond the screen's edge for a
    // moment.
    deleteRandrMonitor(m_monitorName);
    if (m_screenGrown) {
        QString why;
        if (!setRandrScreenSize(m_screenBefore, &why) && log) {
            LOG_WARN().noquote() << "virtual monitor: the screen keeps its grown size:" << why;
        }
        m_screenGrown = false;
    }
    if (log) {
        LOG_INFO().noquote() << "virtual monitor" << m_monitorName << "removed";
    }
}

int VirtualDisplayDriver::openDevice()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_installed)
            return -1;
    }
    QString why;
    if (!randrMonitorsAvailable(&why)) {
        LOG_WARN().noquote() << "virtual monitor: no device:" << why;
        return -1;
    }
    QMutexLocker lock(&m_mutex);
    const int h = m_nextHandle++;
    m_handles[h] = Handle();
    return h;
}

void VirtualDisplayDriver::closeDevice(int handle)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    it->second.closed = true;
    it->second.abort = true;
    m_wake.wakeAll();
    if (m_pluggedBy == handle)
        unplugLocked();
    // A wait still running on it removes the entry when it returns.
    if (!it->second.waiting)
        m_handles.erase(it);
}

// Of these calls only the wait is meant to block, and it gives m_mutex up meanwhile, so that
// posts, cancels and closes can get in. Plug-out works from any open handle, not just the one that
// plugged in.
vdd::IoStatus VirtualDisplayDriver::deviceIoControl(int handle, unsigned code, unsigned char *out, int outSize)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.closed)
        return vdd::IoStatus::Failed;
    switch (code) {
    case vdd::kIoctlPlugIn:
        return plugInLocked(handle) ? vdd::IoStatus::Done : vdd::IoStatus::Failed;
    case vdd::kIoctlPlugOut:
        unplugLocked();
        return vdd::IoStatus::Done;
    case vdd::kIoctlAcknowledge:
        ++m_acks;
        return vdd::IoStatus::Done;
    case vdd::kIoctlWaitImage: {
        if (!out || outSize < vdd::kFrameInfoSize)
            return vdd::IoStatus::Failed;
        Handle &h = it->second;
        h.waiting = true;
        // Clears a leftover abort, so a cancel acts only on a wait under way; cancelIo likewise
        // ignores a handle that is not waiting.
        h.abort = false;
        const vdd::IoStatus st = m_feed == ImageFeed::Producer ? waitPostedLocked(h, out) : waitScreenLocked(h, out);
        h.waiting = false;
        // closeDevice left the entry in place because h refers into it; after the erase h must not
        // be touched.
        if (h.closed) {
            m_handles.erase(it);
            return vdd::IoStatus::Aborted;
        }
        h.abort = false;
        return st;
    }
    default:
        return vdd::IoStatus::Failed;
    }
}

vdd::IoStatus VirtualDisplayDriver::waitPostedLocked(Handle &h, unsigned char *out)
{
    // A posted image wins over a cancel but not over a close: a closed handle returns Aborted and
    // leaves the image pending for another.
    while (!m_infoPending && !h.abort)
        m_wake.wait(&m_mutex);
    if (h.abort && !m_infoPending)
        return vdd::IoStatus::Aborted;
    if (h.closed)
        return vdd::IoStatus::Aborted;
    std::memcpy(out, m_info, vdd::kFrameInfoSize);
    m_infoPending = false;
    std::memset(m_info, 0, sizeof m_info);
    return vdd::IoStatus::Done;
}

// Waits until something changes inside the monitor's area, then reads the whole area. It does not
// wait when the size is new to this handle or damage cannot be watched, and after kScreenWaitMs it
// delivers the picture even if unchanged. It gives up the caller's lock for the X work and takes
// it back before returning.
vdd::IoStatus VirtualDisplayDriver::waitScreenLocked(Handle &h, unsigned char *out)
{
    if (m_pluggedBy == 0)
        return vdd::IoStatus::Failed;
    // A copy, because m_rect may change while the lock is released.
    const QRect area = m_rect;
    const bool fresh = h.deliveredSize != area.size();
    // X requests are made without the lock; only this wait touches the handle's connection.
    m_mutex.unlock();
    if (!h.screen) {
        h.screen = std::make_shared<ScreenConnection>();
        h.screen->startDamageWatch();
    }
    bool changed = fresh || !h.screen->hasDamageWatch();
    const qint64 started = monotonicMs();
    bool aborted = false;
    // Short slices, so that a cancel ends the wait at once.
    while (!changed && monotonicMs() - started < vdd::kScreenWaitMs) {
        {
            QMutexLocker lock(&m_mutex);
            aborted = h.abort;
        }
        if (aborted)
            break;
        QVector<QRect> damaged;
        if (h.screen->waitForDamage(20, &damaged) < 0)
            break;
        for (const QRect &r : damaged)
            changed = changed || r.intersects(area);
    }
    const size_t rowBytes = size_t(area.width()) * 4;
    h.pixels.resize(rowBytes * size_t(area.height()));
    const bool read = !aborted && h.screen->read(area, h.pixels.data(), int(rowBytes));
    m_mutex.lock();
    // The handle may have been cancelled or closed while unlocked, so this is checked again before
    // the shared section is written.
    if (h.abort || h.closed)
        return vdd::IoStatus::Aborted;
    if (!read)
        return vdd::IoStatus::Failed;
    writeSectionLocked(h.pixels.data(), area.width(), area.height(), int(rowBytes), int(rowBytes),
                       vdd::ImageAvailable | vdd::WantsAcknowledge);
    std::memcpy(out, m_info, vdd::kFrameInfoSize);
    m_infoPending = false;
    std::memset(m_info, 0, sizeof m_info);
    // Recorded only after a delivery, so a new size whose read failed still counts as fresh in the
    // next wait.
    h.deliveredSize = area.size();
    return vdd::IoStatus::Done;
}

// Copies row by row, as the two strides may differ, and takes only width * 4 bytes of each row,
// leaving out the source's padding. The info block then holds flags at byte 0, width at 8, height
// at 12 and stride at 16, with zeros elsewhere.
void VirtualDisplayDriver::writeSectionLocked(const unsigned char *pixels, int width, int height, int srcStride,
                                              int sectionStride, uint32_t flags)
{
    const size_t need = size_t(sectionStride) * size_t(height);
    // A new section for every new layout: a client keeps the old one until it maps anew.
    if (!m_section || m_section->bytes.size() != need) {
        // Clients holding the old section keep it alive through their shared pointer; the flag
        // tells them to open the new one.
        m_section = std::make_shared<vdd::Section>();
        m_section->bytes.assign(need, 0);
        flags |= vdd::RemapSection;
    }
    for (int r = 0; r < height; ++r)
        std::memcpy(m_section->bytes.data() + size_t(r) * size_t(sectionStride),
                    pixels + size_t(r) * size_t(srcStride), size_t(width) * 4);
    std::memset(m_info, 0, sizeof m_info);
    putU32(m_info, flags);
    putU32(m_info + 8, uint32_t(width));
    putU32(m_info + 12, uint32_t(height));
    putU32(m_info + 16, uint32_t(sectionStride));
}

void VirtualDisplayDriver::cancelIo(int handle)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || !it->second.waiting)
        return;
    it->second.abort = true;
    m_wake.wakeAll();
}

// Pixels take 4 bytes each, so a width of 1920 needs a stride of at least 7680; input that does
// not fit is dropped silently. A second post before a wait replaces the first.
void VirtualDisplayDriver::postImage(const unsigned char *pixels, int width, int height, int stride, bool wantAck,
                                     bool reportZeroStride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return;
    // With reportZeroStride the rows are still laid out by defaultStride while the info says 0, so
    // the client has to work out the stride itself.
    const int sectionStride = reportZeroStride ? defaultStride(width) : stride;
    QMutexLocker lock(&m_mutex);
    uint32_t flags = vdd::ImageAvailable | (wantAck ? vdd::WantsAcknowledge : 0u);
    uint32_t oldFlags = 0;
    // Read now, because writeSectionLocked clears m_info.
    std::memcpy(&oldFlags, m_info, 4);
    // A remap not yet handed out stays due.
    if (m_infoPending)
        flags |= oldFlags & vdd::RemapSection;
    writeSectionLocked(pixels, width, height, stride, sectionStride, flags);
    if (reportZeroStride)
        putU32(m_info + 16, 0u);
    m_infoPending = true;
    m_wake.wakeAll();
}

// Hands the block on as it is, without touching the section; info must hold kFrameInfoSize bytes.
void VirtualDisplayDriver::postFrameInfo(const unsigned char *info)
{
    QMutexLocker lock(&m_mutex);
    std::memcpy(m_info, info, vdd::kFrameInfoSize);
    m_infoPending = true;
    m_wake.wakeAll();
}

std::shared_ptr<const vdd::Section> VirtualDisplayDriver::openSection(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    if (name != QString::fromLatin1(vdd::kSectionName) || !m_section)
        return nullptr;
    return m_section;
}

QList<vdd::DisplayTarget> VirtualDisplayDriver::queryDisplayConfig(bool *ok)
{
    QList<vdd::DisplayTarget> targets;
    QList<RandrMonitor> monitors;
    const bool read = randrMonitors(&monitors);
    if (ok)
        *ok = read;
    QMutexLocker lock(&m_mutex);
    // The test knob: the monitor shows only after a while, or never.
    const bool hideOwn = m_pluggedBy != 0
        && (m_confirmDelayMs < 0 || monotonicMs() - m_pluggedAt < m_confirmDelayMs);
    for (const RandrMonitor &m : monitors) {
        // With a delay of 500 our monitor is left out for the first 500 ms after plug-in; a
        // negative delay hides it for as long as it is plugged in.
        if (hideOwn && m.name == m_monitorName)
            continue;
        targets.append({m.name, true});
    }
    return targets;
}

int VirtualDisplayDriver::changeMode(const QString &deviceString, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    if (deviceString != QString::fromLatin1(vdd::kDeviceString) || m_pluggedBy == 0 || width <= 0 || height <= 0)
        return vdd::kModeBadParam;
    if (m_modeRefused)
        return vdd::kModeFailed;
    const QRect area(m_rect.topLeft(), QSize(width, height));
    QString why;
    if (!makeRoomLocked(area, &why) || !setRandrMonitor(m_monitorName, area, &why)) {
        LOG_WARN().noquote() << "virtual monitor: cannot change its mode:" << why;
        // Back to what still holds the old area.
        makeRoomLocked(m_rect, &why);
        return vdd::kModeFailed;
    }
    // Updated only once both steps have succeeded, so the failure path above still finds the old
    // area in m_rect.
    m_rect = area;
    return vdd::kModeChanged;
}

} // namespace platform
