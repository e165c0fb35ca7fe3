/*
 * Copies the images of the virtual monitor into one frame whose size is set at construction.
 * Capture compares the monitor's present size with the frame's, waits for an image, checks the
 * size of the image itself and then copies it with the row padding removed. The device is retained
 * first and released last, after waiting on it has been cancelled.
 */
#include "mirror/capture/desktop_excapture.h"

#include "kits/logger.h"

#include <cstring>

desktop_excapture::desktop_excapture(MonitorDevice *device) : m_device(device)
{
    retainMonitorDevice(m_device);
    int width = 0, height = 0, x = 0, y = 0;
    getVirtualMonitorRect(&width, &height, &x, &y);
    // Without a usable size m_width stays 0 and the frame empty: the size test in Capture then
    // cannot pass, and GetBuffer gives null.
    if (width > 0 && height > 0) {
        m_width = width;
        m_height = height;
        m_frame.assign(size_t(width) * size_t(height) * 4, 0);
    }
    LOG_DEBUG().noquote() << QString::asprintf("desktop_excapture screen-real: x = %d y = %d w=%d h=%d ", x, y,
                                               width, height);
}

desktop_excapture::~desktop_excapture()
{
    if (m_device) {
        CancelWaitMonitorImage(m_device);
        releaseMonitorDevice(m_device);
    }
}

const unsigned char *desktop_excapture::Capture()
{
    LOG_DEBUG() << " ex capture begin";
    if (!m_device)
        return GetBuffer();
    int width = 0, height = 0, x = 0, y = 0;
    getVirtualMonitorRect(&width, &height, &x, &y);
    // Tested before the wait, so a changed mode returns the last picture at once instead of
    // blocking.
    if (!(width > 0 && height > 0 && width == m_width && height == m_height)) {
        LOG_DEBUG() << "ex capture resolution changed";
        return GetBuffer();
    }
    LOG_DEBUG() << " ex capture WaitforMonitorImage";
    MonitorImage image{0, 0, 0, nullptr};
    const int r = WaitforMonitorImage(m_device, &image);
    LOG_DEBUG() << " ex capture WaitforMonitorImage end";
    if (r != MonitorOk) {
        LOG_DEBUG().nospace() << "ex capture err: " << r << " " << image.width << "x" << image.height;
        return nullptr;
    }
    // Both sides must match: a turned mode of the same area is a change too.
    if (image.width != m_width || image.height != m_height || !image.pixels) {
        LOG_DEBUG() << "ex capture resolution changed";
        return nullptr;
    }
    const size_t rowBytes = size_t(m_width) * 4;
    if (image.stride == m_width * 4) {
        std::memcpy(m_frame.data(), image.pixels, rowBytes * size_t(m_height));
    } else {
        // The stride is cut to whole pixels, so 5506 counts as 5504. A 1366 pixel row fills 5464
        // bytes of that, and the 40 left over are skipped.
        const size_t stride = size_t(image.stride) & ~size_t(3);
        for (int row = 0; row < m_height; ++row)
            std::memcpy(m_frame.data() + size_t(row) * rowBytes, image.pixels + size_t(row) * stride, rowBytes);
    }
    LOG_DEBUG() << " ex capture success";
    return m_frame.data();
}

unsigned char *desktop_excapture::GetBuffer()
{
    return m_frame.empty() ? nullptr : m_frame.data();
}

int desktop_excapture::GetBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_excapture::SetDrawCursor(bool draw)
{
    m_drawCursor = draw;
}
