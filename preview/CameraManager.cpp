/*
 * Gates every picture behind m_open, which is set only once the client is initialised and a
 * matching device is bound. Both start and stop return 0 at once when there is nothing to change.
 * Stopping pushes a last picture through the same client call that the decode thread's pictures
 * take, then releases the client.
 */
#include "preview/CameraManager.h"

#include "kits/logger.h"
#include "mirror/virtual/virtualcamera.h"
#include "preview/i420.h"

#include <cstring>
#include <vector>

namespace {
// What the user needs to know, in one line: the node that is missing and how to make it.
void warnNoLoopbackNode()
{
    LOG_WARN() << "virtual camera: no v4l2loopback output node labelled \"Voro Vevivev\" under /dev/video*;"
                  " load one with: modprobe v4l2loopback card_label=\"Voro Vevivev\" exclusive_caps=1";
}
} // namespace

int CameraManager::start()
{
    QMutexLocker lock(&m_mutex);
    if (m_open) {
        LOG_DEBUG() << "Camera is opened";
        return 0;
    }
    if (CameraInit() < 0) {
        LOG_DEBUG() << "Camera init failed";
        warnNoLoopbackNode();
        return -1;
    }
    if (selectDevice() < 0) {
        LOG_DEBUG() << "Camera choose device failed";
        warnNoLoopbackNode();
        return -2;
    }
    LOG_DEBUG() << "Camera init success";
    m_open = true;
    return 0;
}

int CameraManager::stop()
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return 0;
    // The last picture the other programs see is black.
    std::vector<unsigned char> black(size_t(i420Bytes(1280, 720)));
    fillBlackI420(black.data(), 1280, 720);
    // Calls the client's SetBuffer, not this class's setBuffer: the mutex is held already and is
    // not recursive, so locking it again would deadlock.
    SetBuffer(black.data(), 3840, 1280, 720, true);
    CameraUnInit();
    m_open = false;
    return 0;
}

int CameraManager::setBuffer(const void *picture, int stride, int width, int height, bool i420)
{
    QMutexLocker lock(&m_mutex);
    // A picture that arrives while the camera is closed is dropped and still answers 0; only a
    // failed push gives -3.
    if (!m_open || !picture)
        return 0;
    return SetBuffer(picture, stride, width, height, i420) < 0 ? -3 : 0;
}

bool CameraManager::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

// Takes no lock, because start calls it with m_mutex held.
int CameraManager::selectDevice()
{
    const int n = GetNumDevices();
    LOG_DEBUG() << "Camera device count" << n;
    if (n <= 0)
        return -1;
    int result = -1;
    for (int i = 0; i < n; ++i) {
        char path[256];
        char name[256];
        std::memset(path, 0, sizeof path);
        std::memset(name, 0, sizeof name);
        GetDevicePath(i, path, sizeof path);
        GetDeviceFriendlyName(i, name, sizeof name);
        LOG_DEBUG() << "Camera path" << i << path << name;
        if (!std::strstr(path, "65e8773d-8f56-11d0-a3b9-00a0c9223196") || !std::strstr(path, "camera"))
            continue;
        if (!std::strstr(name, "Voro Vevivev"))
            continue;
        // Here a nonzero answer is the success. The first device that matches path and name
        // decides: if it does not bind, the result stays -1 and no later one is tried.
        if (SetDevice(path, int(std::strlen(path))) != 0) {
            LOG_DEBUG() << "choose camera success!!!";
            result = 0;
        }
        break;
    }
    return result;
}
