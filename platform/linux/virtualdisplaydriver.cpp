#include "platform/virtualdisplaydriver.h"

#include "platform/clock.h"
#include "platform/display.h"


#include <algorithm>

#include <cstring>

namespace platform {

namespace {

void putU32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

VirtualDisplayDriver &VirtualDisplayDriver::instance()
{
    static VirtualDisplayDriver driver;
    return driver;
}

VirtualDisplayDriver::VirtualDisplayDriver() = default;

void VirtualDisplayDriver::setInstalled(bool installed)
{
    QMutexLocker lock(&m_mutex);
    m_installed = installed;
}

bool VirtualDisplayDriver::isInstalled() const
{
    QMutexLocker lock(&m_mutex);
    return m_installed;
}

void VirtualDisplayDriver::setTargetName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_targetName = name;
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
    m_confirmDelayMs = 150;
    m_modeRefused = false;
    m_defaultMode = QSize(1920, 1080);
    m_section.reset();
    m_infoPending = false;
    m_acks = 0;
}

void VirtualDisplayDriver::plugInLocked(int handle)
{
    if (m_pluggedBy != 0)
        return;
    // Right of the real screens, top-aligned, as Windows extends a desktop.
    int right = 0;
    for (const DisplayDevice &d : displayDevices()) {
        if (!d.isVirtual)
            right = std::max(right, d.rect.x() + d.rect.width());
    }
    m_rect = QRect(QPoint(right, 0), m_defaultMode);
    m_pluggedBy = handle;
    m_pluggedAt = monotonicMs();
    DisplayDevice dev;
    dev.deviceString = QString::fromLatin1(vdd::kDeviceString);
    dev.rect = m_rect;
    dev.primary = false;
    dev.isVirtual = true;
    addVirtualDisplay(dev);
}

void VirtualDisplayDriver::unplugLocked()
{
    if (m_pluggedBy == 0)
        return;
    m_pluggedBy = 0;
    m_rect = QRect();
    removeVirtualDisplay(QString::fromLatin1(vdd::kDeviceString));
}

int VirtualDisplayDriver::openDevice()
{
    QMutexLocker lock(&m_mutex);
    if (!m_installed)
        return -1;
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

vdd::IoStatus VirtualDisplayDriver::deviceIoControl(int handle, unsigned code, unsigned char *out, int outSize)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.closed)
        return vdd::IoStatus::Failed;
    switch (code) {
    case vdd::kIoctlPlugIn:
        plugInLocked(handle);
        return vdd::IoStatus::Done;
    case vdd::kIoctlPlugOut:
        unplugLocked();
        return vdd::IoStatus::Done;
    case vdd::kIoctlAcknowledge:
        ++m_acks;
        return vdd::IoStatus::Done;
    case vdd::kIoctlWaitImage: {
        if (!out || outSize < vdd::kFrameInfoSize)
            return vdd::IoStatus::Failed;
        it->second.waiting = true;
        it->second.abort = false;
        while (!m_infoPending && !it->second.abort)
            m_wake.wait(&m_mutex);
        it->second.waiting = false;
        if (it->second.closed) {
            m_handles.erase(it);
            return vdd::IoStatus::Aborted;
        }
        if (it->second.abort && !m_infoPending) {
            it->second.abort = false;
            return vdd::IoStatus::Aborted;
        }
        it->second.abort = false;
        std::memcpy(out, m_info, vdd::kFrameInfoSize);
        m_infoPending = false;
        std::memset(m_info, 0, sizeof m_info);
        return vdd::IoStatus::Done;
    }
    default:
        return vdd::IoStatus::Failed;
    }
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

void VirtualDisplayDriver::postImage(const unsigned char *pixels, int width, int height, int stride, bool wantAck,
                                     bool reportZeroStride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return;
    const int sectionStride = reportZeroStride ? defaultStride(width) : stride;
    const size_t need = size_t(sectionStride) * size_t(height);
    QMutexLocker lock(&m_mutex);
    uint32_t flags = vdd::ImageAvailable | (wantAck ? vdd::WantsAcknowledge : 0u);
    uint32_t oldFlags = 0;
    std::memcpy(&oldFlags, m_info, 4);
    if (m_infoPending)
        flags |= oldFlags & vdd::RemapSection;
    int oldW = 0, oldH = 0, oldStride = 0;
    std::memcpy(&oldW, m_info + 8, 4);
    std::memcpy(&oldH, m_info + 12, 4);
    std::memcpy(&oldStride, m_info + 16, 4);
    // A new section for every new layout: a client keeps the old one until it maps anew.
    if (!m_section || m_section->bytes.size() != need) {
        m_section = std::make_shared<vdd::Section>();
        m_section->bytes.assign(need, 0);
        flags |= vdd::RemapSection;
    }
    for (int r = 0; r < height; ++r)
        std::memcpy(m_section->bytes.data() + size_t(r) * size_t(sectionStride), pixels + size_t(r) * size_t(stride),
                    size_t(width) * 4);
    std::memset(m_info, 0, sizeof m_info);
    putU32(m_info, flags);
    putU32(m_info + 8, uint32_t(width));
    putU32(m_info + 12, uint32_t(height));
    putU32(m_info + 16, reportZeroStride ? 0u : uint32_t(stride));
    m_infoPending = true;
    m_wake.wakeAll();
}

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
    for (const DisplayDevice &d : displayDevices()) {
        if (!d.isVirtual)
            targets.append({d.deviceString, true});
    }
    QMutexLocker lock(&m_mutex);
    if (m_pluggedBy != 0 && m_confirmDelayMs >= 0 && monotonicMs() - m_pluggedAt >= m_confirmDelayMs)
        targets.append({m_targetName, true});
    if (ok)
        *ok = true;
    return targets;
}

int VirtualDisplayDriver::changeMode(const QString &deviceString, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    if (deviceString != QString::fromLatin1(vdd::kDeviceString) || m_pluggedBy == 0 || width <= 0 || height <= 0)
        return vdd::kModeBadParam;
    if (m_modeRefused)
        return vdd::kModeFailed;
    m_rect.setSize(QSize(width, height));
    removeVirtualDisplay(QString::fromLatin1(vdd::kDeviceString));
    DisplayDevice dev;
    dev.deviceString = QString::fromLatin1(vdd::kDeviceString);
    dev.rect = m_rect;
    dev.isVirtual = true;
    addVirtualDisplay(dev);
    return vdd::kModeChanged;
}

} // namespace platform
