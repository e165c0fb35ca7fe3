#include "mirror/capture/desktop_dccapture.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/capture/duplicationmanager.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"

#include <algorithm>
#include <cstring>

int setDwmComposition(bool on)
{
    Q_UNUSED(on);
    return 0;
}

namespace {

// The screens with the primary one first, as the application lists them.
QList<platform::DisplayDevice> screensPrimaryFirst()
{
    QList<platform::DisplayDevice> all = platform::displayDevices();
    std::stable_partition(all.begin(), all.end(), [](const platform::DisplayDevice &d) { return d.primary; });
    return all;
}

} // namespace

desktop_dccapture::desktop_dccapture(HWND target)
    : m_target(target), m_conn(new platform::ScreenConnection)
{
    m_isDesktop = target == platform::desktopWindow();
    bool extended = false;
    if (m_isDesktop && readExtendScreenEnable() != 0 && !isVirtualMonitorPrimaryOrAbsent()) {
        const QList<platform::DisplayDevice> screens = screensPrimaryFirst();
        if (screens.size() > 1) {
            // Edges are inclusive: the last column and row belong to the screen.
            const QRect r = screens[1].rect;
            m_originX = r.left();
            m_originY = r.top();
            m_width = r.right() - r.left() + 1;
            m_height = r.bottom() - r.top() + 1;
            extended = true;
        }
    }
    if (!extended) {
        const QSize size = m_isDesktop ? platform::windowRect(target).size() : m_conn->windowSize(target);
        m_width = size.width();
        m_height = size.height();
    }
    if (m_width > 0 && m_height > 0)
        m_image = m_conn->createImage(m_width, m_height);
    if (!m_image) {
        m_width = 0;
        m_height = 0;
    }
}

desktop_dccapture::~desktop_dccapture()
{
    LOG_DEBUG() << "desktop_dccapture::~desktop_dccapture";
}

const unsigned char *desktop_dccapture::Capture()
{
    if (!m_image)
        return nullptr;
    if (m_isDesktop) {
        if (!m_conn->readInto(m_image.get(), m_originX, m_originY)) {
            LOG_DEBUG() << "GetDIBits failed...";
            return nullptr;
        }
        if (m_drawCursor)
            paintPointer();
        return m_image->data();
    }
    // A window that grew since construction fills the frame only up to its
    // size; one that shrank leaves the rest of the frame as it was.
    const QSize now = m_conn->windowSize(m_target);
    const QRect part(0, 0, std::min(now.width(), m_width), std::min(now.height(), m_height));
    if (!part.isEmpty())
        m_conn->read(part, m_image->data(), m_width * 4, m_target);
    return m_image->data();
}

void desktop_dccapture::paintPointer()
{
    if (!m_havePointer || m_conn->pointerShapeChanged()) {
        m_havePointer = m_conn->pointerImage(&m_pointer);
    } else {
        int x = 0, y = 0;
        if (m_conn->pointerPosition(&x, &y)) {
            m_pointer.x = x;
            m_pointer.y = y;
        }
    }
    if (!m_havePointer || m_pointer.width <= 0 || m_pointer.height <= 0)
        return;
    // The pointer must be inside the grabbed area; its shape is placed by
    // its hot spot and clipped at the edges.
    const int px = m_pointer.x - m_originX;
    const int py = m_pointer.y - m_originY;
    if (px < 0 || py < 0)
        return;
    m_shape.type = PointerColor;
    m_shape.width = m_pointer.width;
    m_shape.height = m_pointer.height;
    m_shape.pitch = m_pointer.width * 4;
    m_shape.shape.resize(size_t(m_pointer.pixels.size()) * 4);
    std::memcpy(m_shape.shape.data(), m_pointer.pixels.constData(), m_shape.shape.size());
    paintPointerShape(m_image->data(), m_width, m_height, m_shape, px - m_pointer.hotX, py - m_pointer.hotY);
}

unsigned char *desktop_dccapture::GetBuffer()
{
    return m_image ? m_image->data() : nullptr;
}

int desktop_dccapture::GetBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_dccapture::SetDrawCursor(bool draw)
{
    m_drawCursor = draw;
}
