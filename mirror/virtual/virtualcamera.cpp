/*
 * Feeds frames to one bound virtual camera and lists the devices that can be chosen. CameraInit
 * fills the path and name tables, SetDevice binds a sink, and SetBuffer copies each picture into a
 * shared frame buffer and hands it to that sink. Every entry point takes the same mutex. Success
 * is 0 from CameraInit but 1 from SetDevice and SetBuffer.
 */
#include "mirror/virtual/virtualcamera.h"

#include "platform/virtualcamera.h"

#include <QByteArray>
#include <QMutex>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr int kMaxPathChars = 512;
constexpr int kMaxNameChars = 255;

// One lock for the whole client: the feed pushes frames from its decoder
// thread while the window may unbind the device.
QMutex g_mutex;
// Number of valid table entries. Slots past it may still hold an earlier listing, so readers check
// their index against it.
int g_count = 0;
QByteArray g_paths[kMaxCameraDevices];
QByteArray g_names[kMaxCameraDevices];
std::unique_ptr<platform::CameraSink> g_active;
unsigned char *g_frame = nullptr;

void print(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Fills the tables from index 0; -1 when the devices cannot be listed.
int enumerateDevices()
{
    // Runs with g_mutex already held by CameraInit; QMutex is not recursive by default, so locking
    // here would deadlock.
    QList<platform::CameraDeviceInfo> devices;
    if (!platform::cameraProvider()->enumerate(&devices) || devices.isEmpty())
        return -1;
    int n = 0;
    for (const platform::CameraDeviceInfo &d : devices) {
        if (n == kMaxCameraDevices)
            break;
        g_paths[n] = d.path.left(kMaxPathChars);
        g_names[n] = d.friendlyName.left(kMaxNameChars);
        ++n;
    }
    std::printf("EnumerateDevices index %d\n", n);
    std::fflush(stdout);
    return n;
}

// Returns 1 on success, -1 for a bad index or too small a buffer. An empty entry also gives 1 but
// leaves out untouched.
int copyEntry(const QByteArray *table, int index, char *out, int size)
{
    QMutexLocker lock(&g_mutex);
    if (index < 0 || index >= g_count)
        return -1;
    const QByteArray &text = table[index];
    if (text.isEmpty())
        return 1;
    // Room for the terminating zero is required: a text of 5 bytes needs a size of 6.
    if (!out || size <= text.size()) {
        if (out && size > 0)
            out[0] = '\0';
        return -1;
    }
    std::memcpy(out, text.constData(), size_t(text.size()) + 1);
    return 1;
}
} // namespace

int CameraInit()
{
    QMutexLocker lock(&g_mutex);
    const int n = enumerateDevices();
    // A failed listing resets the count, so entries from an earlier one are no longer handed out.
    g_count = n > 0 ? n : 0;
    if (n > 0) {
        if (!g_frame)
            g_frame = new (std::nothrow) unsigned char[platform::kCameraPackedFrameBytes];
        if (!g_frame)
            return -1;
        print("Init success!!!\n");
        return 0;
    }
    print("EnumerateDevicePaths failed!!!\n");
    return -1;
}

int CameraUnInit()
{
    // The count and tables survive, so the getters still answer afterwards.
    QMutexLocker lock(&g_mutex);
    g_active.reset();
    delete[] g_frame;
    g_frame = nullptr;
    return 1;
}

int GetNumDevices()
{
    QMutexLocker lock(&g_mutex);
    return g_count;
}

int GetDevicePath(int index, char *out, int size) { return copyEntry(g_paths, index, out, size); }

int GetDeviceFriendlyName(int index, char *out, int size) { return copyEntry(g_names, index, out, size); }

int SetDevice(const char *path, int length)
{
    QMutexLocker lock(&g_mutex);
    // The old sink goes first: a null path therefore unbinds, and any failure below leaves no
    // device active.
    g_active.reset();
    if (!path)
        return 0;
    // A negative length means zero-terminated text. Otherwise length is an upper limit and an
    // earlier zero ends the path, so a 512-byte buffer holding "/dev/video2" gives 11 characters.
    const QByteArray wanted = length < 0 ? QByteArray(path) : QByteArray(path, int(strnlen(path, size_t(length))));
    QList<platform::CameraDeviceInfo> devices;
    if (!platform::cameraProvider()->enumerate(&devices))
        return 0;
    for (int i = 0; i < devices.size() && i < kMaxCameraDevices; ++i) {
        // Compared in the shortened form GetDevicePath hands out, but bound by the full path. The
        // devices are listed afresh, so this does not depend on the tables.
        if (devices[i].path.left(kMaxPathChars) != wanted)
            continue;
        std::unique_ptr<platform::CameraSink> sink = platform::cameraProvider()->bind(devices[i].path);
        if (!sink || !sink->supportsFrameProperty())
            return 0;
        g_active = std::move(sink);
        return 1;
    }
    return 0;
}

int SetBuffer(const void *source, int stride, int width, int height, bool planar)
{
    QMutexLocker lock(&g_mutex);
    if (!g_active) {
        print("setbuffer error activeDevice null\n");
        return -1;
    }
    if (width != platform::kCameraFrameWidth || height != platform::kCameraFrameHeight) {
        std::printf("SetBuffer width is error %dx%d(%dx%d)\n", width, height, platform::kCameraFrameWidth,
                    platform::kCameraFrameHeight);
        std::fflush(stdout);
        return -1;
    }
    // CameraUnInit may have freed the buffer, or CameraInit may not have run.
    if (!g_frame) {
        g_frame = new (std::nothrow) unsigned char[platform::kCameraPackedFrameBytes];
        if (!g_frame)
            return -1;
    }
    std::memset(g_frame, 0, platform::kCameraPackedFrameBytes);
    const auto *src = static_cast<const unsigned char *>(source);
    int length = platform::kCameraPlanarFrameBytes;
    if (planar) {
        // stride is ignored here; the planar source must be one contiguous block.
        std::memcpy(g_frame, src, platform::kCameraPlanarFrameBytes);
    } else {
        // Three bytes per pixel. Rows are packed without gaps, so with a stride 8 bytes longer
        // than a row, those 8 bytes are skipped each time.
        const int row = platform::kCameraFrameWidth * 3;
        for (int r = 0; r < platform::kCameraFrameHeight; ++r)
            std::memcpy(g_frame + size_t(r) * row, src + size_t(r) * size_t(stride), size_t(row));
        length = platform::kCameraPackedFrameBytes;
    }
    // Still under the lock, so the sink cannot be unbound, nor the buffer freed, during the call.
    g_active->setFrame(g_frame, length);
    return 1;
}

void DestroyDevice()
{
    QMutexLocker lock(&g_mutex);
    g_active.reset();
}
