/*
 * Small helpers for mirroring: settings read from ini files, the size of the captured source,
 * checks of the X server and of encoded video, and the shared pointer to the virtual monitor
 * device. The settings readers all go through readIniValue, which opens the file at each call and
 * falls back to the default on trouble. The size helpers build on the extended-screen setting and
 * on getVirtualMonitorRect, where a size of 0 stands for no such monitor.
 */
#include "mirror/mirrorhelpers.h"

#include "kits/logger.h"
#include "platform/display.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

const char *const kVirtualMonitorDeviceString = "Vimbly Virtual Monitor Assistant V4";

void debugPrintf(const char *format, ...)
{
    char buffer[4095];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 4094 bytes plus the terminating zero; a negative result means a
    // formatting error, and the message is then left empty.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    if (nvlog::enabled(nvlog::DebugLevel))
        nvlog::Logger::instance().write(nvlog::DebugLevel,
                                        QStringLiteral("debug: ") + QString::fromUtf8(buffer));
}

namespace {

// Lines the ini reader cannot take: a section header without its "]", or a
// line that is neither a comment nor "key=value". QSettings reports these only
// the first time it reads a file and serves its cached, partly parsed content
// afterwards, so the check is made here on every read.
bool looksMalformed(const QByteArray &content)
{
    // A line ending in a backslash continues on the next one, which may hold any text and is not
    // checked. Otherwise "[other" or a bare "volume" makes the file malformed.
    bool continued = false;
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        if (wasContinued || line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.contains(']'))
                return true;
            continue;
        }
        if (!line.contains('='))
            return true;
    }
    return false;
}

// Opened anew at every call so that a value written elsewhere applies at the next use.
// A file that cannot be read or parsed gives the default.
QVariant readIniValue(const QString &path, const QString &key, const QVariant &def)
{
    QFile file(path);
    // A missing file is no error: it skips these checks, and QSettings below returns the default
    // without a warning.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
            LOG_WARN().noquote() << "settings file" << path << "cannot be read; using the default of" << key;
            return def;
        }
        if (looksMalformed(file.readAll())) {
            LOG_WARN().noquote() << "settings file" << path << "is malformed; using the default of" << key;
            return def;
        }
    }
    QSettings settings(path, QSettings::IniFormat);
    // Has to come before the first value is read; without it Qt 5 reads ini text as Latin-1 and
    // would garble other characters, such as those in a client name.
    settings.setIniCodec("UTF-8");
    const auto status = settings.status(); // (Xlib defines Status)
    if (status != QSettings::NoError) {
        LOG_WARN().noquote() << "settings file" << path
                             << (status == QSettings::AccessError ? "cannot be read" : "is malformed")
                             << "; using the default of" << key;
        return def;
    }
    return settings.value(key, def);
}

// The default applies when the key or the file fails; a value that is present but not a number
// gives 0.
int readSettingsInt(const QString &key, const char *def)
{
    return readIniValue(platform::settingsIniPath(), key, QString::fromLatin1(def)).toInt();
}

} // namespace

int readHardwareEncode() { return readSettingsInt(QStringLiteral("HardwareEncode"), "1"); }
int readExtendScreenEnable() { return readSettingsInt(QStringLiteral("extend_screen_enable"), "0"); }
int readVolumeSetting() { return readSettingsInt(QStringLiteral("/other/volume"), "100"); }
int readVirtualAudioEnable() { return readSettingsInt(QStringLiteral("virtual_audio_enable"), "1"); }

int readAspectRatio()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("AspectRatio"), 0).toInt();
}

QString readClientName()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("client_name"), QString()).toString();
}

// Each output may be null. Without a match nothing is written, so callers set their variables to 0
// first and read a remaining 0 as absent.
void getVirtualMonitorRect(int *width, int *height, int *x, int *y)
{
    const QString wanted = QString::fromLatin1(kVirtualMonitorDeviceString);
    for (const platform::DisplayDevice &d : platform::displayDevices()) {
        if (d.deviceString != wanted)
            continue;
        // The last match wins.
        if (width)
            *width = d.rect.width();
        if (height)
            *height = d.rect.height();
        if (x)
            *x = d.rect.x();
        if (y)
            *y = d.rect.y();
    }
}

namespace {
// Gives the virtual monitor's size when the extended screen is on and more than one monitor
// exists, which is 0 x 0 if none of them is the virtual one; otherwise the window's size.
QSize captureSourceSize(HWND window)
{
    if (readExtendScreenEnable() != 0 && platform::monitorCount() > 1) {
        int w = 0, h = 0, x = 0, y = 0;
        getVirtualMonitorRect(&w, &h, &x, &y);
        return QSize(w, h);
    }
    return platform::windowRect(window).size();
}
} // namespace

int getWindowWidth(HWND window) { return captureSourceSize(window).width(); }
int getWindowHeight(HWND window) { return captureSourceSize(window).height(); }

bool isVirtualMonitorPrimaryOrAbsent()
{
    int w = 0, h = 0, x = 0, y = 0;
    getVirtualMonitorRect(&w, &h, &x, &y);
    if (w <= 0 || h <= 0)
        return true;
    // Equal top left corners count as being the primary screen; sizes are not compared.
    return QPoint(x, y) == platform::primaryScreenRect().topLeft();
}

// Only success is remembered. After a failure the next call opens the display again, so an X
// server that becomes reachable later is still found.
bool isDxgiAvailable()
{
    // Duplication here is XShm for the pixels and XDamage for "a new frame".
    static std::atomic<bool> available{false};
    if (available.load())
        return true;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    int eventBase = 0, errorBase = 0;
    const bool ok = XDamageQueryExtension(dpy, &eventBase, &errorBase) && XShmQueryExtension(dpy);
    XCloseDisplay(dpy);
    if (ok)
        available.store(true);
    return ok;
}

int findStartCode(const unsigned char *data, int length)
{
    if (!data)
        return -1;
    // Stops at length - 5 so that a found start code is followed by at least one byte, the NAL
    // header: 00 00 00 01 65 gives 0, while the four bytes 00 00 00 01 alone give -1.
    for (int i = 0; i <= length - 5; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
            return i;
    }
    return -1;
}

// In H.264 the low five bits after the start code are the NAL type, and 5 is an IDR slice: 0x65
// gives 5 and true. Only the first unit is looked at, so data that begins with a parameter set
// (0x67, type 7) gives false.
bool isKeyFrame(const unsigned char *data, int length)
{
    return data && length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1
        && (data[4] & 0x1f) == 5;
}

namespace {
// Null until set. The atomic covers only the pointer: setting a new device does not delete the old
// one, and its lifetime stays with whoever set it.
std::atomic<VirtualMonitorDevice *> virtualMonitorDevice{nullptr};
}

VirtualMonitorDevice *getVirtualMonitorDevice() { return virtualMonitorDevice.load(); }
void setVirtualMonitorDevice(VirtualMonitorDevice *device) { virtualMonitorDevice.store(device); }
