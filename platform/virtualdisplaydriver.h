#pragma once
// The virtual display driver of the extended screen, in process.
//
// A display driver would show the system a monitor that does not exist and
// hand the client every picture drawn on it. Here the monitor is an XRandR
// monitor (RandR 1.5) over an area of the X screen right of the physical
// outputs, top-aligned; the screen (the framebuffer) is grown with
// XRRSetScreenSize when it has no room there and the server allows the size.
// Window managers and toolkits treat it as a monitor, so the desktop and the
// user's windows can be moved onto it, and its pictures are what the server
// draws in that area. Unplugging deletes the monitor and gives the screen
// back the size it had. Where the server cannot add a monitor (no X display,
// RandR older than 1.5, a screen that may not grow far enough) the device
// cannot be opened or plugged in, and the log says why.
//
// The client (mirror/virtual/virtualmonitor.h) sees what a driver would show: a
// device interface with its I/O controls, a shared section with the
// pictures, targets in the display configuration, and a mode setter.
//
// For the rest of the program:
//   auto &d = platform::VirtualDisplayDriver::instance();
//   d.isInstalled();        // a monitor can be added on this display at all
//   d.canAddMonitor(&why);  // ... and the screen has or can get room for one
//   d.isPlugged(); d.rect(); // the monitor now, in desktop coordinates
// The display list (platform/display.h) shows the plugged monitor as a
// virtual display whose device string is vdd::kDeviceString.
//
// Tests can post pictures themselves (ImageFeed::Producer) instead of the
// screen's, and script the installation, the target name and refusals.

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

class ScreenConnection;

namespace vdd {
constexpr const char *kInterfaceClass = "{6BECE1F8-DD56-48ED-864A-978523ADF9CC}";
constexpr const char *kSectionName = "Global\\{E41DE636-99CE-479D-9240-F0E11C65E02C}";
constexpr const char *kDeviceString = "Vimbly Virtual Monitor Assistant V4";
// The monitor's name, as the window system and the display configuration list it.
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

// With the screen feed, an image wait hands out a picture once the
// monitor's area has changed, and the unchanged one after this long.
constexpr int kScreenWaitMs = 200;
} // namespace vdd

class VirtualDisplayDriver {
public:
    static VirtualDisplayDriver &instance();

    // Where the pictures of image waits come from.
    enum class ImageFeed {
        Screen,   // the monitor's area of the X screen (the default)
        Producer, // what postImage and postFrameInfo hand in (tests)
    };

    // --- the installation ---
    // A monitor can be added on this display: the driver counts as
    // installed, there is an X display and it offers RandR 1.5 monitors.
    bool isInstalled() const;
    // As isInstalled, and the screen has room for the default mode right of
    // the outputs or may grow to make it; why not in *why.
    bool canAddMonitor(QString *why = nullptr) const;
    bool isPlugged() const;
    // The plugged monitor's area on the desktop; empty when unplugged.
    QRect rect() const;
    // The device string of a monitor the window system lists by that name:
    // vdd::kDeviceString for this driver's monitor, else the name itself.
    static QString deviceStringOfMonitor(const QString &monitorName);

    // --- knobs for tests ---
    // false: the device interface is absent, as without a driver.
    void setInstalled(bool installed);
    // The name the next plug-in gives the monitor.
    void setTargetName(const QString &name);
    // Time from plug-in until the target shows in the configuration; -1: never.
    void setConfirmDelayMs(int ms);
    void setModeChangeRefused(bool refused);
    // Mode given at the next plug-in (1920 x 1080 by default).
    void setDefaultMode(const QSize &size);
    void setImageFeed(ImageFeed feed);
    int acknowledgements() const;
    // Back to the state of a fresh process (unplugged, defaults).
    void resetForTests();

    // With the producer feed: copies a picture into the section (rows stride
    // bytes apart, at least width * 4) and wakes a waiting client.
    // reportZeroStride: the frame information says 0, the section holds rows
    // of the default stride.
    void postImage(const unsigned char *pixels, int width, int height, int stride, bool wantAck = true,
                   bool reportZeroStride = false);
    // Delivers a raw 44-byte frame information to the next wait.
    void postFrameInfo(const unsigned char *info);

    // --- the client side ---
    // -1 when the device interface is absent (see isInstalled).
    int openDevice();
    // Ends the handle's pending wait; unplugs what this handle plugged in.
    void closeDevice(int handle);
    // The I/O controls; the image wait blocks until a picture, a cancel or
    // the handle's close. out receives the frame information.
    vdd::IoStatus deviceIoControl(int handle, unsigned code, unsigned char *out, int outSize);
    // Ends a pending wait of the handle (nothing when none is pending).
    void cancelIo(int handle);
    std::shared_ptr<const vdd::Section> openSection(const QString &name);
    // The monitors the window system lists, by name; ok false when it cannot be asked.
    QList<vdd::DisplayTarget> queryDisplayConfig(bool *ok);
    // Sets the mode of the display with that device string.
    int changeMode(const QString &deviceString, int width, int height);

    static int defaultStride(int width) { return ((width + 15) / 16) * 16 * 4; }

private:
    VirtualDisplayDriver();
    ~VirtualDisplayDriver();
    struct Handle {
        bool waiting = false;
        bool abort = false;
        bool closed = false;
        // Screen feed: this handle's X connection and its last picture.
        std::shared_ptr<ScreenConnection> screen;
        std::vector<unsigned char> pixels;
        QSize deliveredSize;
    };
    bool plugInLocked(int handle);
    void unplugLocked(bool log = true);
    // Grows the screen so that area fits (never below its size before the first growth).
    bool makeRoomLocked(const QRect &area, QString *why);
    vdd::IoStatus waitPostedLocked(Handle &h, unsigned char *out);
    vdd::IoStatus waitScreenLocked(Handle &h, unsigned char *out);
    void writeSectionLocked(const unsigned char *pixels, int width, int height, int srcStride, int sectionStride,
                            uint32_t flags);

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_installed = true;
    QString m_targetName = QString::fromLatin1(vdd::kTargetName);
    int m_confirmDelayMs = 0;
    bool m_modeRefused = false;
    QSize m_defaultMode{1920, 1080};
    ImageFeed m_feed = ImageFeed::Screen;
    int m_nextHandle = 1;
    std::map<int, Handle> m_handles;
    int m_pluggedBy = 0;
    qint64 m_pluggedAt = 0;
    QString m_monitorName;   // the name the plugged monitor has
    QRect m_rect;
    bool m_screenGrown = false;
    QSize m_screenBefore;    // the screen's size before the first growth
    std::shared_ptr<vdd::Section> m_section;
    bool m_infoPending = false;
    unsigned char m_info[vdd::kFrameInfoSize] = {};
    int m_acks = 0;
};

} // namespace platform
