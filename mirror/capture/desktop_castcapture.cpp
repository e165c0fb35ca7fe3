/*
 * Turns the pictures of a screen cast stream into frames of a fixed size and keeps track of which
 * rows changed. Capture waits for a picture unless WaitForChange has just done so, takes it, works
 * out the changed rows, and then either hands out the stream's own memory or updates a private
 * copy and paints the pointer into it. m_last, m_inPlace and m_frameValid together record where
 * the last frame lives and whether the private copy is current. Changed rows add up over several
 * captures until TakeChangedRows collects them.
 */
#include "mirror/capture/desktop_castcapture.h"

#include "kits/logger.h"

#include <algorithm>
#include <cstring>

using platform::PixelOrder;

void convertPictureRows(const unsigned char *src, int srcStride, PixelOrder order, unsigned char *dst, int width,
                        int top, int bottom)
{
    // Byte offsets of blue, green and red within a source pixel.
    int b = 0, g = 1, r = 2;
    // The names give the bytes in memory order: in ARGB byte 0 is alpha, so red, green and blue
    // are at 1, 2 and 3.
    switch (order) {
    case PixelOrder::BGRx:
    case PixelOrder::BGRA: b = 0; g = 1; r = 2; break;
    case PixelOrder::RGBx:
    case PixelOrder::RGBA: r = 0; g = 1; b = 2; break;
    case PixelOrder::xRGB:
    case PixelOrder::ARGB: r = 1; g = 2; b = 3; break;
    case PixelOrder::xBGR:
    case PixelOrder::ABGR: b = 1; g = 2; r = 3; break;
    }
    const bool plain = order == PixelOrder::BGRx || order == PixelOrder::BGRA;
    const size_t rowBytes = size_t(width) * 4;
    for (int y = top; y < bottom; ++y) {
        // Both pointers refer to row 0 of their picture, and y counts from there even for a
        // partial copy. Source rows may be padded: 1366 pixels fill 5464 bytes, while the stride
        // may be larger.
        const unsigned char *s = src + size_t(y) * size_t(srcStride);
        unsigned char *d = dst + size_t(y) * rowBytes;
        if (plain) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = s[b];
            d[1] = s[g];
            d[2] = s[r];
            d[3] = 0xFF;
        }
    }
}

void damageRows(const platform::PictureDamage &damage, int height, ChangedRows *rows)
{
    if (damage.all) {
        rows->setAll();
        return;
    }
    for (int i = 0; i < damage.count; ++i) {
        const QRect &r = damage.rects[i];
        // Row ranges exclude their end, so the end is top plus height; QRect::bottom() would be
        // one row short. In a 1080-row frame a rectangle at top 1070 with height 20 gives 1070 to
        // 1080, and one at top -5 gives 0 to 15.
        rows->add(std::max(0, r.top()), std::min(height, r.top() + r.height()));
    }
}

bool pictureIsFrame(PixelOrder order, int stride, int width)
{
    // Padding rules a picture out even in the right byte order, since a frame has no gaps between
    // its rows.
    return (order == PixelOrder::BGRx || order == PixelOrder::BGRA) && stride == width * 4;
}

desktop_castcapture::desktop_castcapture(std::shared_ptr<platform::ScreenCastStream> stream)
    : m_stream(std::move(stream))
{
    if (m_stream) {
        const QSize size = m_stream->size();
        // The size is fixed here for the grabber's life; Capture gives null for pictures of any
        // other size.
        m_width = size.width();
        m_height = size.height();
    }
    // Nothing has been handed out yet, so the first TakeChangedRows must report every row.
    m_changed.setAll();
    m_pointerShape.type = PointerColor;
    LOG_DEBUG().nospace() << "Capture desktop screen cast " << m_width << " x " << m_height;
}

desktop_castcapture::~desktop_castcapture() = default;

bool desktop_castcapture::paintsPointer() const
{
    // A pointer already embedded in the picture must not be painted a second time, hence the test
    // for metadata mode.
    return m_drawCursor && m_stream && m_stream->cursorMode() == platform::CursorMetadata;
}

void desktop_castcapture::readPointer()
{
    if (!m_stream)
        return;
    const quint64 known = m_pointer.shapeSerial;
    m_stream->pointer(&m_pointer, known);
    // The pixels are copied only for a new shape serial, while position, hot spot and visibility
    // are refreshed on each call.
    if (m_pointer.shapeSerial != known) {
        // The same size reuses the room the shape had.
        const size_t bytes = size_t(m_pointer.pixels.size()) * 4;
        m_pointerShape.shape.resize(bytes);
        if (bytes)
            std::memcpy(m_pointerShape.shape.data(), m_pointer.pixels.constData(), bytes);
        m_pointerShape.width = m_pointer.width;
        m_pointerShape.height = m_pointer.height;
        m_pointerShape.pitch = m_pointer.width * 4;
    }
    m_pointerShape.hotX = m_pointer.hotX;
    m_pointerShape.hotY = m_pointer.hotY;
    // The shape is placed by its corner: a pointer at 500, 300 with hot spot 4, 2 is painted from
    // 496, 298.
    m_pointerShape.x = m_pointer.x - m_pointer.hotX;
    m_pointerShape.y = m_pointer.y - m_pointer.hotY;
    m_pointerShape.visible = m_pointer.visible;
}

QRect desktop_castcapture::pointerRect() const
{
    if (!m_pointerShape.visible || m_pointerShape.width <= 0 || m_pointerShape.height <= 0)
        return QRect();
    // Clipping to the frame keeps the rows derived from this rectangle within 0 and m_height.
    return QRect(m_pointerShape.x, m_pointerShape.y, m_pointerShape.width, m_pointerShape.height)
        .intersected(QRect(0, 0, m_width, m_height));
}

void desktop_castcapture::copyRows(const platform::ScreenCastPicture &picture, const ChangedRows &rows)
{
    if (rows.all()) {
        convertPictureRows(picture.data, picture.stride, picture.order, m_frame.data(), m_width, 0, m_height);
        return;
    }
    for (int i = 0; i < rows.count(); ++i)
        convertPictureRows(picture.data, picture.stride, picture.order, m_frame.data(), m_width, rows.top(i),
                           rows.bottom(i));
}

void desktop_castcapture::redrawWhileWaiting()
{
    // A desktop that sends pictures only on change sends none of a still
    // screen: something invisible is shown, and taken away at the next
    // try, until a picture comes.
    if (m_redraw) {
        // Calls alternate between showing and removing the redraw, so each of the two steps lasts
        // about one wait of Capture.
        m_redraw.reset();
        return;
    }
    m_redraw.reset(new platform::DesktopRedraw);
    LOG_DEBUG() << "Capture desktop screen cast: no picture yet, screen redrawn";
}

const unsigned char *desktop_castcapture::Capture()
{
    if (!m_stream || m_width <= 0 || m_height <= 0)
        return nullptr;
    const bool painting = paintsPointer();
    if (!m_hadPicture && m_stream->pictures() == 0)
        redrawWhileWaiting();
    // A wait already made by WaitForChange counts for this call; waiting again here would delay
    // the picture it announced.
    if (!m_waited)
        m_stream->waitForPicture(m_hadPicture ? kAcquireTimeoutMs : kFirstPictureStepMs, painting);
    m_waited = false;

    platform::ScreenCastPicture picture;
    bool repeat = false;
    // With nothing new the previous frame is handed out again, and m_changed gains no rows.
    if (!m_stream->takePicture(&picture, &m_damage, &repeat))
        return m_hadPicture ? m_last : nullptr;
    m_redraw.reset();
    // A picture of another size is the loop's size change, not a frame.
    if (picture.width != m_width || picture.height != m_height)
        return nullptr;

    // Kept before it is overwritten below: the rows the old pointer covered must be copied again
    // from the picture, or its image would stay behind.
    const QRect paintedBefore = m_paintedPointer;
    if (painting)
        readPointer();
    const QRect pointerNow = painting ? pointerRect() : QRect();
    const bool first = !m_hadPicture;
    m_hadPicture = true;

    // What changed against the frame handed out before.
    m_rows.clear();
    // A repeated picture found at another address than the frame last handed out in place is
    // treated as wholly changed instead of relying on its damage.
    if (first || (m_inPlace && repeat && m_last != picture.data))
        m_rows.setAll();
    else
        damageRows(m_damage, m_height, &m_rows);
    if (!paintedBefore.isEmpty())
        m_rows.add(paintedBefore.top(), paintedBefore.top() + paintedBefore.height());
    // Old and new pointer rows both count as changed. A pointer 32 rows high that moves from row
    // 100 to 110 marks 100 to 132 and 110 to 142.
    if (!pointerNow.isEmpty())
        m_rows.add(pointerNow.top(), pointerNow.top() + pointerNow.height());

    // Painting needs memory of our own, so the stream's buffer is handed out only when no pointer
    // falls inside the frame.
    const bool inPlace = !painting || pointerNow.isEmpty();
    if (inPlace && pictureIsFrame(picture.order, picture.stride, m_width) && m_stream->heldInPlace()) {
        m_inPlace = true;
        // The private copy misses this picture, so the next frame that uses it must be copied
        // whole.
        m_frameValid = false;
        m_last = picture.data;
        m_paintedPointer = QRect();
    } else {
        if (m_frame.size() != size_t(m_width) * size_t(m_height) * 4) {
            m_frame.assign(size_t(m_width) * size_t(m_height) * 4, 0);
            m_frameValid = false;
        }
        // Our copy is written whole when it held nothing of the last frame;
        // what changed against the frame handed out is still m_rows.
        if (m_frameValid) {
            // This must come before the pointer is painted: it restores the picture under the old
            // pointer, and done later it would wipe out the new one.
            copyRows(picture, m_rows);
        } else {
            m_copyRows.setAll();
            copyRows(picture, m_copyRows);
        }
        m_frameValid = true;
        m_inPlace = false;
        if (!pointerNow.isEmpty())
            paintPointerShape(m_frame.data(), m_width, m_height, m_pointerShape, m_pointerShape.x,
                              m_pointerShape.y);
        m_paintedPointer = pointerNow;
        m_last = m_frame.data();
        if (!m_stream->heldInPlace()) {
            // Memory the stream may take away: the frame is our copy now.
            m_stream->release();
        }
    }
    // Added rather than assigned, so rows of a frame whose changes were not yet collected are not
    // lost.
    m_changed.add(m_rows);
    if (m_rows.all())
        m_changed.setAll();
    return m_last;
}

unsigned char *desktop_castcapture::GetBuffer()
{
    // The frame handed out, or our own room of the stream's size.
    if (m_last && !m_inPlace)
        return m_frame.data();
    if (m_frame.size() != size_t(m_width) * size_t(m_height) * 4) {
        m_frame.assign(size_t(m_width) * size_t(m_height) * 4, 0);
        // The fresh room holds zeros, not the last picture, so a partial copy onto it would leave
        // black rows.
        m_frameValid = false;
    }
    return m_inPlace && m_last ? const_cast<unsigned char *>(m_last) : m_frame.data();
}

int desktop_castcapture::GetBufferSize() { return m_width * m_height * 4; }

void desktop_castcapture::SetDrawCursor(bool draw) { m_drawCursor = draw; }

void desktop_castcapture::TakeChangedRows(ChangedRows *rows)
{
    *rows = m_changed;
    m_changed.clear();
}

int desktop_castcapture::WaitForChange(int timeoutMs)
{
    if (!m_stream)
        return -1;
    // The same pointer condition as in Capture is passed on, so a mere pointer move matters only
    // while it is painted.
    const int r = m_stream->waitForPicture(timeoutMs, paintsPointer());
    m_waited = true;
    // An ended stream ends the cast elsewhere (the portal's close); until
    // then the loop repeats the last picture.
    return r < 0 ? 0 : r;
}
