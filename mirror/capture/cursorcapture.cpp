/*
 * Works out where the pointer's picture lies on the reference picture and packs its shape as a
 * PNG, from one of two sources. With a CursorReader, getCursorState and getCursorImage each read a
 * snapshot of their own, so neither depends on the other having run. With a screen cast,
 * CastCursor::update must run first, as state and png only hand out what it stored. Both paths
 * meet in scaleToReference and encodeCursorPng. The mask helpers turn bit masks into alpha or
 * 32-bit pixels and keep no state.
 */
#include "mirror/capture/cursorcapture.h"

#include "app/settings.h"
#include "platform/cursor.h"
#include "platform/displaygeometry.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstring>

namespace {
constexpr int kRefWidth = 1920;
constexpr int kRefHeight = 1080;
constexpr int kMaxPngBytes = 1350;
} // namespace

void PointerImageBuffer::reserveFor(size_t size)
{
    // The old bytes are dropped, not carried over, so a pointer into the area taken before this
    // call may dangle afterwards.
    if (bytes.size() >= size)
        return;
    std::vector<unsigned char> fresh(size);
    bytes.swap(fresh);
}

int scaleToReference(int p, int extent, int ref)
{
    if (extent <= 0)
        return 0;
    // For example, 101 on an axis of 2560 onto 1920 gives 75.75, plus 0.5 is 76.25, so 76.
    // Truncation goes toward zero, so a slightly negative p such as -1 at equal extents ends at 0.
    return int(double(float(p * ref) / float(extent)) + 0.5);
}

void getCursorState(platform::CursorReader *reader, int *x, int *y, int *visible)
{
    *x = 0;
    *y = 0;
    *visible = 0;
    platform::CursorSnapshot s;
    if (!reader || !reader->read(&s, false) || !s.showing)
        return;
    const int px = s.x - s.hotX;
    const int py = s.y - s.hotY;
    const QRect primary = reader->primaryScreenRect();

    if (!readExtendScreenEnable() || isVirtualMonitorPrimaryOrAbsent()) {
        *x = scaleToReference(px - primary.x(), primary.width(), kRefWidth);
        *y = scaleToReference(py - primary.y(), primary.height(), kRefHeight);
        *visible = 1;
        return;
    }

    // Extended screen: the screen after the primary one in the application's list.
    QRect area(0, 0, primary.width(), primary.height());
    // If no screen follows the primary one, the area stays the primary's size placed at 0, 0.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QList<QScreen *> screens = app->screens();
        const int primaryIndex = screens.indexOf(app->primaryScreen());
        if (primaryIndex >= 0 && primaryIndex + 1 < screens.size())
            area = screens.at(primaryIndex + 1)->geometry();
    }
    // A pointer outside the shared area is not shown there.
    if (!area.contains(px, py))
        return;
    *x = scaleToReference(px - area.x(), area.width(), kRefWidth);
    *y = scaleToReference(py - area.y(), area.height(), kRefHeight);
    *visible = 1;
}

QByteArray encodeCursorPng(const unsigned char *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return QByteArray();
    // The image wraps the caller's pixels without copying them, so they must stay alive and
    // unchanged until the PNG is written.
    const QImage image(pixels, width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    QByteArray png;
    {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
    }
    if (png.size() <= kMaxPngBytes)
        return png;
    // The aspect ratio is kept, so a 64 x 32 shape becomes 16 x 8 rather than a square.
    const QImage small = image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray smallPng;
    QBuffer out(&smallPng);
    out.open(QIODevice::WriteOnly);
    small.save(&out, "PNG");
    return smallPng;
}

QByteArray getCursorImage(platform::CursorReader *reader, PointerImageBuffer *buffer)
{
    platform::CursorSnapshot s;
    // The pixel count must match width times height, because the copy below takes its length from
    // the dimensions and not from the pixel array.
    if (!reader || !buffer || !reader->read(&s, true) || !s.showing || s.width <= 0 || s.height <= 0
        || s.pixels.size() != s.width * s.height)
        return QByteArray();
    const size_t size = size_t(s.width) * size_t(s.height) * 4;
    buffer->reserveFor(size);
    std::memcpy(buffer->bytes.data(), s.pixels.constData(), size);
    return encodeCursorPng(buffer->bytes.data(), s.width, s.height);
}

void getCursorState(int *x, int *y, int *visible)
{
    platform::CursorReader reader;
    getCursorState(&reader, x, y, visible);
}

QByteArray getCursorImage(PointerImageBuffer *buffer)
{
    platform::CursorReader reader;
    return getCursorImage(&reader, buffer);
}

int maskBit(const unsigned char *mask, int index)
{
    // Index 10, for instance, reads byte 1 with the mask 0x80 >> 2 = 0x20.
    return (mask[index / 8] & (0x80 >> (index % 8))) ? 255 : 0;
}

void applyMaskAlpha(unsigned char *bgra, int pixelCount, const unsigned char *andMask)
{
    // One non-zero alpha byte means the shape brings its own transparency, and then nothing is
    // changed.
    for (int i = 0; i < pixelCount; ++i)
        if (bgra[i * 4 + 3] != 0)
            return;
    for (int i = 0; i < pixelCount; ++i)
        bgra[i * 4 + 3] = maskBit(andMask, i) ? 0 : 255;
}

void monochromeToArgb(const unsigned char *maskBits, int width, int height, int rowBytes, quint32 *out)
{
    const unsigned char *andMask = maskBits;
    const unsigned char *xorMask = maskBits + size_t(rowBytes) * size_t(height);
    const int n = width * height;
    for (int i = 0; i < n; ++i) {
        // AND 1 with XOR 0 is transparent; AND 0 takes its colour from XOR, 1 for white and 0 for
        // black.
        const bool andBit = maskBit(andMask, i);
        const bool xorBit = maskBit(xorMask, i);
        if (andBit)
            out[i] = xorBit ? 0xFF000000u : 0x00000000u; // inverting pixels are drawn black
        else
            out[i] = xorBit ? 0xFFFFFFFFu : 0xFF000000u;
    }
}

void castCursorState(const platform::ScreenCastPointer &pointer, const QSize &streamSize, int *x, int *y,
                     int *visible)
{
    *x = 0;
    *y = 0;
    *visible = 0;
    if (!pointer.known || !pointer.visible || streamSize.isEmpty())
        return;
    // The corner may be negative while the pointer itself is on the monitor: at 0, 0 with hot spot
    // 4, 4 on a 1920-wide stream it is -4, scaled to -3. That is why the check below tests the
    // pointer's own position.
    const int px = pointer.x - pointer.hotX;
    const int py = pointer.y - pointer.hotY;
    // Off the monitor the stream shows: not shown there.
    if (pointer.x < 0 || pointer.y < 0 || pointer.x >= streamSize.width() || pointer.y >= streamSize.height())
        return;
    *x = scaleToReference(px, streamSize.width(), kRefWidth);
    *y = scaleToReference(py, streamSize.height(), kRefHeight);
    *visible = 1;
}

void CastCursor::update(const platform::ScreenCastStream &stream)
{
    m_metadata = stream.cursorMode() == platform::CursorMetadata;
    if (!m_metadata)
        return;
    m_size = stream.size();
    stream.pointer(&m_pointer, m_encodedShape);
    // The serial decides whether to encode again, so a pointer that merely moves costs no PNG
    // work. A new shape without size clears the PNG.
    if (m_pointer.shapeSerial != m_encodedShape) {
        m_encodedShape = m_pointer.shapeSerial;
        m_png = m_pointer.width > 0 && m_pointer.height > 0
                    ? encodeCursorPng(reinterpret_cast<const unsigned char *>(m_pointer.pixels.constData()),
                                      m_pointer.width, m_pointer.height)
                    : QByteArray();
    }
}

void CastCursor::state(int *x, int *y, int *visible) const
{
    // An earlier position may still be stored from when the stream had metadata; it must not be
    // reported now.
    if (!m_metadata) {
        *x = 0;
        *y = 0;
        *visible = 0;
        return;
    }
    castCursorState(m_pointer, m_size, x, y, visible);
}
