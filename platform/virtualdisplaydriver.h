#pragma once
// The virtual display driver, in process: what a real driver would show the
// client (a device interface with its I/O controls, a shared section with
// the pictures, targets in the display configuration, a mode setter), fed
// by a producer that posts the pictures "drawn on" the virtual monitor.
// Plugging in adds a virtual display to the display configuration;
// unplugging, or closing the handle that plugged it in, removes it.

#include <QList>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QWaitCondition>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {

namespace vdd {
constexpr const char *kInterfaceClass = "{6BECE1F8-DD56-48ED-864A-978523ADF9CC}";
constexpr const char *kSectionName = "Global\\{E41DE636-99CE-479D-9240-F0E11C65E02C}";
constexpr const char *kDeviceString = "Vimbly Virtual Monitor Assistant V4";
constexpr const char *kTargetName = "Vimbly";

constexpr unsigned kIoctlPlugIn = 0x222404;
constexpr unsigned kIoctlWaitImage = 0x222408;
constexpr unsigned kIoctlAcknowledge = 0x22240C;
constexpr unsigned kIoctlPlugOut = 0x222410;

constexpr int kFrameInfoSize = 44;
enum FrameFlags : uint32_t { ImageAvailable = 1u << 0, WantsAcknowledge = 1u << 2, RemapSection = 1u << 5 };

enum class IoStatus { Done, Failed, Aborted };

struct Section {
    std::vector<unsigned char> bytes;
};

struct DisplayTarget {
    QString friendlyName;
    bool active = false;
};

// Mode change results (0 = done).
constexpr int kModeChanged = 0;
constexpr int kModeFailed = -1;
constexpr int kModeBadParam = -5;
} // namespace vdd

class VirtualDisplayDriver {
public:
    static VirtualDisplayDriver &instance();

    // --- the installation and the producer (tests, demo feeds) ---
    // Whether the driver's device interface exists (installed: yes by default).
    void setInstalled(bool installed);
    bool isInstalled() const;
    // Friendly name of the virtual monitor's target.
    void setTargetName(const QString &name);
    // Time from plug-in until the target shows; -1: never.
    void setConfirmDelayMs(int ms);
    void setModeChangeRefused(bool refused);
    // Mode given at the next plug-in (1920 x 1080 by default).
    void setDefaultMode(const QSize &size);
    bool isPlugged() const;
    QRect rect() const;
    int acknowledgements() const;
    // Back to the state of a fresh process (unplugged, defaults).
    void resetForTests();

    // Copies a picture into the section (rows stride bytes apart, at least
    // width * 4) and wakes a waiting client. reportZeroStride: the frame
    // information says 0, the section holds rows of the default stride.
    void postImage(const unsigned char *pixels, int width, int height, int stride, bool wantAck = true,
                   bool reportZeroStride = false);
    // Delivers a raw 44-byte frame information to the next wait.
    void postFrameInfo(const unsigned char *info);

    // --- the client side ---
    // -1 when the device interface is absent.
    int openDevice();
    // Ends the handle's pending wait; unplugs what this handle plugged in.
    void closeDevice(int handle);
    // The I/O controls; the image wait blocks until a picture, a cancel or
    // the handle's close. out receives the frame information.
    vdd::IoStatus deviceIoControl(int handle, unsigned code, unsigned char *out, int outSize);
    // Ends a pending wait of the handle (nothing when none is pending).
    void cancelIo(int handle);
    std::shared_ptr<const vdd::Section> openSection(const QString &name);
    QList<vdd::DisplayTarget> queryDisplayConfig(bool *ok);
    // Sets the mode of the display with that device string.
    int changeMode(const QString &deviceString, int width, int height);

    static int defaultStride(int width) { return ((width + 15) / 16) * 16 * 4; }

private:
    VirtualDisplayDriver();
    struct Handle {
        bool waiting = false;
        bool abort = false;
        bool closed = false;
    };
    void plugInLocked(int handle);
    void unplugLocked();

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_installed = true;
    QString m_targetName = QString::fromLatin1(vdd::kTargetName);
    int m_confirmDelayMs = 150;
    bool m_modeRefused = false;
    QSize m_defaultMode{1920, 1080};
    int m_nextHandle = 1;
    std::map<int, Handle> m_handles;
    int m_pluggedBy = 0;
    qint64 m_pluggedAt = 0;
    QRect m_rect;
    std::shared_ptr<vdd::Section> m_section;
    bool m_infoPending = false;
    unsigned char m_info[vdd::kFrameInfoSize] = {};
    int m_acks = 0;
};

} // namespace platform
