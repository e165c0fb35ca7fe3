/*
 * Drives the virtual monitor through the platform's virtual display driver, from creation and
 * plugging in to fetching images and changing its mode. Image calls run I/O controls on a
 * reference-counted device under its lock, and a successful wait yields a pointer into a section
 * shared with the driver. Plugging in and waiting also consult the display configuration, because
 * the monitor's presence there is separate from the driver's answer. One process-wide pointer
 * publishes the device that createVirtualMonitor plugged in, until destroyVirtualMonitor clears
 * it.
 */
#include "mirror/virtual/virtualmonitor.h"

#include "kits/logger.h"
#include "platform/display.h"
#include "platform/virtualdisplaydriver.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>

// The creator's reference is counted from the start and given up by DestroyMonitorDevice. Other
// users pair retainMonitorDevice with releaseMonitorDevice, so the object can outlive its closed
// handle.
class VirtualMonitorDevice {
public:
    int handle = -1;  // -1: the interface was found but could not be opened
    QMutex lock;      // around every I/O control
    int width = 0;
    int height = 0;
    int stride = 0;
    // Owns the mapping that pixels points into; both are replaced or cleared together under the
    // lock.
    std::shared_ptr<const platform::vdd::Section> section;
    const unsigned char *pixels = nullptr;
    std::atomic<int> refs{1};
    // Atomic because DestroyMonitorDevice sets it before taking the lock, while a wait may still
    // hold that lock.
    std::atomic<bool> destroyed{false};
};

namespace {
// Storing a device here adds no reference; the pointer stands for the creator's own.
std::atomic<VirtualMonitorDevice *> virtualMonitorDevice{nullptr};
}

VirtualMonitorDevice *getVirtualMonitorDevice() { return virtualMonitorDevice.load(); }
void setVirtualMonitorDevice(VirtualMonitorDevice *device) { virtualMonitorDevice.store(device); }

namespace {

platform::VirtualDisplayDriver &driver() { return platform::VirtualDisplayDriver::instance(); }

struct ScanResult {
    bool ok = false;
    bool found = false;
    bool active = false;
};

// Looks for the monitor under either of two names, ignoring case, and takes the active state of
// the first match. When ok is false the query itself failed, so found and active say nothing.
ScanResult scanDisplayConfig()
{
    ScanResult res;
    const QList<platform::vdd::DisplayTarget> targets = driver().queryDisplayConfig(&res.ok);
    if (!res.ok)
        return res;
    for (const platform::vdd::DisplayTarget &t : targets) {
        const QString name = t.friendlyName.left(128);
        if (name.compare(QLatin1String("PRAXDSP"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("Vimbly"), Qt::CaseInsensitive) == 0) {
            res.found = true;
            res.active = t.active;
            break;
        }
    }
    return res;
}

// Reads little-endian whatever the host's byte order: bytes 80 07 00 00 give 0x780, which is 1920.
uint32_t getU32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Callers hold the device's lock already; locking again here would deadlock, as the mutex is not
// recursive.
bool control(MonitorDevice *device, unsigned code)
{
    if (device->destroyed || device->handle < 0)
        return false;
    return driver().deviceIoControl(device->handle, code, nullptr, 0) == platform::vdd::IoStatus::Done;
}

} // namespace

void retainMonitorDevice(MonitorDevice *device)
{
    if (device)
        device->refs.fetch_add(1);
}

void releaseMonitorDevice(MonitorDevice *device)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (device && device->refs.fetch_sub(1) == 1)
        delete device;
}

int isMonitorDriverReady()
{
    MonitorDevice *device = CreateMonitorDevice();
    if (!device)
        return 0;
    DestroyMonitorDevice(device);
    return 1;
}

// Null means the driver is not installed. A failed open still gives a device, with a negative
// handle, on which plugging and waiting return MonitorFailed.
MonitorDevice *CreateMonitorDevice()
{
    if (!driver().isInstalled())
        return nullptr;
    auto *device = new MonitorDevice;
    device->handle = driver().openDevice();
    return device;
}

int PlugInMonitor(MonitorDevice *device)
{
    if (!device)
        return MonitorNullArgument;
    {
        // The lock covers only the request, not the polling below, which can last about two
        // seconds.
        QMutexLocker lock(&device->lock);
        if (!control(device, platform::vdd::kIoctlPlugIn))
            return MonitorFailed;
    }
    QElapsedTimer since;
    since.start();
    // Scans at least once, 50 ms after the request. A failed query ends the polling at once, while
    // a missing monitor is retried until the time is up.
    do {
        QThread::msleep(50);
        const ScanResult scan = scanDisplayConfig();
        if (!scan.ok)
            return MonitorFailed;
        if (scan.found)
            return MonitorOk;
    } while (since.elapsed() < 2000);
    return MonitorFailed;
}

int PlugOutMonitor(MonitorDevice *device)
{
    if (!device)
        return MonitorNullArgument;
    QMutexLocker lock(&device->lock);
    return control(device, platform::vdd::kIoctlPlugOut) ? MonitorOk : MonitorFailed;
}

int WaitforMonitorImage(MonitorDevice *device, MonitorImage *image)
{
    if (!device || !image)
        return MonitorNullArgument;
    const ScanResult scan = scanDisplayConfig();
    // Returns early only when the query worked and shows no active monitor; after a failed query
    // the driver is still asked.
    if (scan.ok && !(scan.found && scan.active))
        return MonitorNoImage;

    // Held through the blocking call, so plugging out or another wait on this device has to queue
    // behind it.
    QMutexLocker lock(&device->lock);
    if (device->destroyed || device->handle < 0)
        return MonitorFailed;
    unsigned char info[platform::vdd::kFrameInfoSize];
    std::memset(info, 0, sizeof info);
    const platform::vdd::IoStatus st =
        driver().deviceIoControl(device->handle, platform::vdd::kIoctlWaitImage, info, sizeof info);
    if (st == platform::vdd::IoStatus::Aborted)
        return MonitorWaitCancelled;
    if (st != platform::vdd::IoStatus::Done)
        return MonitorFailed;

    const uint32_t flags = getU32(info);
    // Without this flag the earlier mapping is handed out again, or MonitorNoImage if there is
    // none.
    if (flags & platform::vdd::ImageAvailable) {
        if ((flags & platform::vdd::RemapSection) || !device->pixels) {
            // Cleared before the new section is opened, so a failure below leaves no stale image,
            // and the null pixels force a fresh mapping next time.
            device->width = device->height = device->stride = 0;
            device->pixels = nullptr;
            device->section.reset();
            auto section = driver().openSection(QString::fromLatin1(platform::vdd::kSectionName));
            if (!section)
                return MonitorFailed;
            const int w = int(getU32(info + 8));
            const int h = int(getU32(info + 12));
            int stride = int(getU32(info + 16));
            // A zero stride stands for the default one of that width. At 4 bytes a pixel, 1920 x
            // 1080 needs a stride of at least 7680 and, with exactly that, a section of 8,294,400
            // bytes.
            if (stride == 0)
                stride = platform::VirtualDisplayDriver::defaultStride(w);
            // The sizes come from the driver: never trust them beyond the section.
            if (w <= 0 || h <= 0 || stride < w * 4
                || qint64(stride) * qint64(h) > qint64(section->bytes.size()))
                return MonitorFailed;
            device->section = std::move(section);
            device->pixels = device->section->bytes.data();
            device->width = w;
            device->height = h;
            device->stride = stride;
        }
        if ((flags & platform::vdd::WantsAcknowledge) && !control(device, platform::vdd::kIoctlAcknowledge))
            return MonitorFailed;
    }
    image->width = device->width;
    image->height = device->height;
    image->stride = device->stride;
    image->pixels = device->pixels;
    return device->pixels ? MonitorOk : MonitorNoImage;
}

int CancelWaitMonitorImage(MonitorDevice *device)
{
    if (!device)
        return MonitorNullArgument;
    // Taking the lock here would block until the very wait that is to be cancelled had ended.
    if (device->handle >= 0)
        driver().cancelIo(device->handle);
    return MonitorOk;
}

int DestroyMonitorDevice(MonitorDevice *device)
{
    if (!device)
        return MonitorNullArgument;
    // The exchange lets one call alone do the teardown and drop the creator's reference; a
    // repeated call needs a reference of its own to keep the object valid.
    if (!device->destroyed.exchange(true)) {
        if (device->handle >= 0) {
            driver().cancelIo(device->handle);
            // Closing ends a wait still pending and unplugs what it plugged in.
            driver().closeDevice(device->handle);
        }
        {
            // Reached once a pending wait has let go of the lock. The inner scope unlocks before
            // the release below, which may delete the mutex along with the device.
            QMutexLocker lock(&device->lock);
            device->pixels = nullptr;
            device->section.reset();
        }
        releaseMonitorDevice(device);
    }
    return MonitorOk;
}

int createVirtualMonitor()
{
    LOG_DEBUG() << "Create monitor  begin ";
    QElapsedTimer timer;
    timer.start();
    MonitorDevice *device = CreateMonitorDevice();
    if (device && PlugInMonitor(device) == MonitorOk) {
        setVirtualMonitorDevice(device);
        LOG_DEBUG().nospace() << "Create monitor success waste time: " << timer.elapsed();
        return 0;
    }
    if (device)
        DestroyMonitorDevice(device);
    setVirtualMonitorDevice(nullptr);
    LOG_DEBUG().nospace() << "Create monitor failed waste time: " << timer.elapsed();
    return -1;
}

int destroyVirtualMonitor()
{
    MonitorDevice *device = getVirtualMonitorDevice();
    if (device) {
        // Nobody picks it up any more before it goes away.
        setVirtualMonitorDevice(nullptr);
        CancelWaitMonitorImage(device);
        DestroyMonitorDevice(device);
    }
    return 0;
}

// The table runs by falling width, then height, and the first mode that fits both ways wins: 1920
// x 1000 gives 1600 x 900. Below 1024 x 768 a landscape size changes nothing, and the result is 0
// in every case.
int fitMonitorResolution(int width, int height)
{
    static const int modes[][2] = {
        {3840, 2160}, {3840, 1080}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {2400, 1350},
        {2048, 1536}, {1920, 1440}, {1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 1200},
        {1600, 1024}, {1600, 900},  {1440, 900},  {1366, 768},  {1360, 768},  {1280, 1024},
        {1280, 960},  {1280, 800},  {1280, 768},  {1280, 720},  {1152, 864},  {1024, 768},
    };
    if (width < height) {
        SetMonitorResolution(1080, 1920);
        return 0;
    }
    for (const auto &m : modes) {
        if (m[0] <= width && m[1] <= height) {
            SetMonitorResolution(m[0], m[1]);
            break;
        }
    }
    return 0;
}

int SetMonitorResolution(int width, int height)
{
    LOG_DEBUG().nospace() << "SetMonitorResolution: " << width << " x " << height;
    const QString wanted = QString::fromLatin1(kVirtualMonitorDeviceString);
    const platform::DisplayDevice *found = nullptr;
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices) {
        if (d.deviceString == wanted) {
            // Points into devices, which therefore has to live until the end of the function.
            found = &d;
            break;
        }
    }
    if (!found) {
        LOG_DEBUG() << "SetMonitorResolution failed!";
        return -1;
    }
    LOG_DEBUG().nospace() << "cur resolution:   " << found->rect.width() << " x " << found->rect.height();
    // Skips the mode change when the size is already right.
    if (found->rect.width() == width && found->rect.height() == height)
        return 0;
    const int r = driver().changeMode(wanted, width, height);
    if (r != platform::vdd::kModeChanged) {
        LOG_DEBUG().nospace() << "SetMonitorResolution failed!" << r;
        return -1;
    }
    LOG_DEBUG() << "SetMonitorResolution success ";
    return 0;
}
