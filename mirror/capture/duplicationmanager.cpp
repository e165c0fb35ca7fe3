/*
 * Builds a picture of the selected outputs from the X server and keeps track of the rows that
 * changed. The connection and output list are set up on first use. For each selected output
 * GetFrame calls acquire, which waits for damage or a pointer move, and then reads the pixels into
 * the caller's frame, or into a composition that is scaled to fit it. WaitForChange can do the
 * waiting beforehand and leaves notes for acquire in m_waited and m_pointerMovedWaiting. Damage
 * passes through markDamaged, which feeds both the outputs' dirty flags and the row list of the
 * next frame.
 */
#include "mirror/capture/duplicationmanager.h"

#include "kits/logger.h"

#include <algorithm>
#include <cstring>

namespace {

// Copied bytewise because a byte pointer need not be aligned for a quint32.
inline quint32 loadPixel(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void storePixel(unsigned char *p, quint32 v) { std::memcpy(p, &v, 4); }

} // namespace

DuplicationManager::DuplicationManager() = default;

DuplicationManager::~DuplicationManager() = default;

// Does its work once. After a failure m_initialised stays false, so the next call tries again.
int DuplicationManager::initialise()
{
    if (m_initialised)
        return dupresult::Ok;
    m_conn.reset(new platform::ScreenConnection);
    if (!m_conn->isOpen()) {
        m_conn.reset();
        return dupresult::Fail;
    }
    m_outputs.clear();
    for (const platform::ScreenOutput &o : m_conn->outputs()) {
        OutputDuplication dup;
        dup.output = o;
        // The X framebuffer already holds every output upright.
        dup.rotation = 1;
        m_outputs.append(dup);
    }
    // Without damage reports every acquisition delivers a frame.
    m_conn->startDamageWatch();
    // Nothing has been read yet, so the first direct frame reports all its rows.
    m_damageKnown = false;
    m_damageRows.clear();
    // Outdates the cached indices, which belong to the previous output list; -1 matches none of
    // the choices 1 to 3.
    m_selectedFor = -1;
    m_initialised = true;
    return dupresult::Ok;
}

// Returns indices into outputs: 1 picks the first primary, 2 the first that is not primary, 3 all,
// and other values none. For a secondary, a primary and another secondary output, 1 gives index 1,
// 2 gives index 0, and 3 gives 0, 1 and 2.
QList<int> selectDuplicationOutputs(const QList<OutputDuplication> &outputs, int selection)
{
    QList<int> picked;
    for (int i = 0; i < outputs.size(); ++i) {
        if (selection == 3) {
            picked.append(i);
        } else if (selection == 1 && outputs[i].output.primary) {
            picked.append(i);
            break;
        } else if (selection == 2 && !outputs[i].output.primary) {
            picked.append(i);
            break;
        }
    }
    return picked;
}

const QList<int> &DuplicationManager::selected()
{
    if (m_selectedFor != m_selection) {
        m_selected = selectDuplicationOutputs(m_outputs, m_selection);
        m_selectedFor = m_selection;
    }
    return m_selected;
}

// The result is the bounding rectangle: 1920x1080 at 0,0 and 1280x1024 at 1920,0 give 3200x1080.
// When no output matches, it is empty although the call returns Ok, so callers must test the size
// too.
int DuplicationManager::GetOutputRect(QRect *rect)
{
    *rect = QRect();
    const int r = initialise();
    if (r != dupresult::Ok)
        return r;
    QRect united;
    for (int i : selected())
        united = united.united(m_outputs[i].output.rect);
    *rect = united;
    return dupresult::Ok;
}

// Uses a connection of its own, so the count is current and not the one from initialise; -1 means
// the connection did not open.
int DuplicationManager::monitorCount()
{
    platform::ScreenConnection conn;
    if (!conn.isOpen())
        return -1;
    return conn.outputs().size();
}

bool DuplicationManager::isOutputPrimary(int index) const
{
    return index >= 0 && index < m_outputs.size() && m_outputs[index].output.primary;
}

void DuplicationManager::markDamaged()
{
    for (const QRect &r : m_damaged) {
        // The end is the row after the last: top 10 and height 5 give 10 and 15, where
        // QRect::bottom() would say 14.
        m_damageRows.add(r.top(), r.top() + r.height());
        for (OutputDuplication &o : m_outputs) {
            if (o.output.rect.intersects(r))
                o.dirty = true;
        }
    }
    // The list is reused by the next poll or wait; emptying it keeps a rectangle from being
    // counted twice.
    m_damaged.clear();
}

bool DuplicationManager::selectedDirty()
{
    for (int i : selected()) {
        if (m_outputs[i].dirty)
            return true;
    }
    return false;
}

// A move matters only while the pointer is drawn, since otherwise the picture stays the same. The
// comparison is with the position updatePointer stored last.
bool DuplicationManager::pointerMovedSinceFrame()
{
    int px = 0, py = 0;
    return m_drawCursor && m_conn->pointerPosition(&px, &py) && QPoint(px, py) != m_lastPointerPos;
}

// Returns 1 when a capture is worthwhile, 0 when the time ran out, and -1 when damage cannot be
// waited for here.
int DuplicationManager::WaitForChange(int timeoutMs)
{
    if (initialise() != dupresult::Ok || !m_conn->hasFrameFormat() || !m_conn->hasDamageWatch())
        return -1;
    // Set even if the wait below times out: the next acquire must not wait a second time.
    m_waited = true;
    m_damaged.clear();
    // Damage already reported is collected first, so the wait is skipped when a selected output
    // has changed.
    m_conn->pollDamage(&m_damaged);
    markDamaged();
    if (!selectedDirty() && timeoutMs > 0) {
        // A broken connection is left to the capture, which reports it.
        if (m_conn->waitForDamage(timeoutMs, &m_damaged) < 0)
            return 1;
        markDamaged();
    }
    if (selectedDirty())
        return 1;
    if (pointerMovedSinceFrame()) {
        // Handed on to acquire, which does not wait after this call and so would not reach its own
        // pointer test.
        m_pointerMovedWaiting = true;
        return 1;
    }
    return 0;
}

// Decides whether the output has something new to read. Ok means yes, by damage or by a pointer
// move; WaitTimeout means the previous picture still holds.
int DuplicationManager::acquire(int index)
{
    if (!m_conn->hasFrameFormat())
        return dupresult::Unsupported;
    OutputDuplication &dup = m_outputs[index];
    // No damage reports: nothing tells what is new, so every frame is.
    if (!m_conn->hasDamageWatch())
        dup.dirty = true;
    m_damaged.clear();
    m_conn->pollDamage(&m_damaged);
    markDamaged();
    m_pointerMoved = m_pointerMovedWaiting;
    m_pointerMovedWaiting = false;
    // After WaitForChange the caller has done the waiting.
    const int timeout = m_waited ? 0 : kAcquireTimeoutMs;
    m_waited = false;
    if (!dup.dirty && !m_pointerMoved) {
        // Short slices so that a moving pointer also makes a frame.
        int left = timeout;
        while (!dup.dirty && left > 0) {
            // A timeout of 50 would be waited as 20, 20 and 10.
            const int slice = std::min(left, 20);
            const int r = m_conn->waitForDamage(slice, &m_damaged);
            if (r < 0)
                return dupresult::AccessLost;
            markDamaged();
            left -= slice;
            if (!dup.dirty && pointerMovedSinceFrame()) {
                m_pointerMoved = true;
                break;
            }
        }
        if (!dup.dirty && !m_pointerMoved)
            return dupresult::WaitTimeout;
    }
    dup.dirty = false;
    updatePointer(dup.output.rect);
    return dupresult::Ok;
}

// Refreshes the stored shape if it changed or none is held yet, then the position. The shape is
// fully built before it replaces the old one.
void DuplicationManager::updatePointer(const QRect &outputRect)
{
    Q_UNUSED(outputRect);
    bool newShape = false;
    if (!m_pointer || m_conn->pointerShapeChanged()) {
        platform::PointerImage img;
        if (m_conn->pointerImage(&img) && img.width > 0 && img.height > 0 && img.width <= kMaxPointerSize
            && img.height <= kMaxPointerSize) {
            std::unique_ptr<PointerState> p(new PointerState);
            p->type = PointerColor;
            p->width = img.width;
            p->height = img.height;
            p->pitch = img.width * 4;
            p->hotX = img.hotX;
            p->hotY = img.hotY;
            p->shape.resize(size_t(img.pixels.size()) * 4);
            for (int i = 0; i < img.pixels.size(); ++i)
                storePixel(p->shape.data() + size_t(i) * 4, img.pixels[i]);
            // The old place is carried over, so the new shape still has one if the position query
            // below fails.
            if (m_pointer) {
                p->x = m_pointer->x;
                p->y = m_pointer->y;
                p->visible = m_pointer->visible;
            }
            m_pointer = std::move(p);
            newShape = true;
        }
        // Any other shape keeps the one painted so far.
    }
    int px = 0, py = 0;
    if (!m_conn->pointerPosition(&px, &py))
        return;
    const bool moved = QPoint(px, py) != m_lastPointerPos;
    m_lastPointerPos = QPoint(px, py);
    // A new shape may have another hot spot, so the place is worked out again even if the pointer
    // stood still. x and y are the shape's top left corner: a pointer at 100,200 with hot spot 4,3
    // gives 96,197.
    if (m_pointer && (newShape || moved)) {
        m_pointer->x = px - m_pointer->hotX;
        m_pointer->y = py - m_pointer->hotY;
        // Tested against all outputs, not only the selected ones; painting clips the shape to the
        // frame.
        bool onDesktop = false;
        for (const OutputDuplication &o : m_outputs)
            onDesktop = onDesktop || o.output.rect.contains(px, py);
        m_pointer->visible = onDesktop;
    }
}

// Lends shared memory that the manager owns. Asking for another size replaces it, so pointers from
// earlier calls are then dead. Null tells the caller to use memory of its own.
unsigned char *DuplicationManager::frameBuffer(int width, int height)
{
    if (initialise() != dupresult::Ok || !m_conn->hasShm() || width <= 0 || height <= 0)
        return nullptr;
    if (!m_frameImage || m_frameImage->width() != width || m_frameImage->height() != height)
        m_frameImage = m_conn->createImage(width, height);
    // A heap image would only add a copy.
    if (!m_frameImage || !m_conn->hasShm()) {
        m_frameImage.reset();
        return nullptr;
    }
    return m_frameImage->data();
}

// Fills frame, which must hold dest's width times height pixels of 4 bytes. Only the size of dest
// is used; the place comes from the selected outputs.
int DuplicationManager::GetFrame(unsigned char *frame, const QRect &dest)
{
    const int destW = dest.width();
    const int destH = dest.height();
    QRect outRect;
    int r = GetOutputRect(&outRect);
    if (r != dupresult::Ok)
        return r;
    if (!frame || destW <= 0 || destH <= 0 || outRect.isEmpty())
        return dupresult::Fail;

    // Edges, not sizes: an output away from the desktop origin is scaled.
    const bool direct = outRect.x() + outRect.width() <= destW && outRect.y() + outRect.height() <= destH;
    unsigned char *target = frame;
    int rowPixels = destW;
    // A 1920x1080 output at 1920,0 has its right edge at 3840, past a frame 1920 wide, so it is
    // composed and scaled. At 0,0 it is read straight into the frame.
    if (!direct) {
        if (m_composition.empty() || outRect != m_lastComposed) {
            // Zeroed only when the rectangle changes, so areas that no output covers stay zero.
            m_composition.assign(size_t(outRect.width()) * size_t(outRect.height()) * 4, 0);
            m_lastComposed = outRect;
        }
        target = m_composition.data();
        rowPixels = outRect.width();
    }

    std::vector<unsigned char> rotated;
    for (int i : selected()) {
        const OutputDuplication &dup = m_outputs[i];
        r = acquire(i);
        if (r != dupresult::Ok)
            return r;
        // Relative to the corner of the united rectangle, so a single output lands at 0,0 wherever
        // it is on the desktop.
        const QRect place = dup.output.rect.translated(-outRect.topLeft());
        const int w = dup.output.rect.width();
        const int h = dup.output.rect.height();
        if (dup.rotation == 1) {
            unsigned char *at = target + (size_t(place.y()) * size_t(rowPixels) + size_t(place.x())) * 4;
            // readInto fills a whole image, so it fits only when the output covers the shared
            // image exactly and the target starts at its first byte. Otherwise the rows are read
            // with the target's own stride.
            const bool whole = m_frameImage && at == m_frameImage->data() && w == m_frameImage->width()
                               && h == m_frameImage->height() && rowPixels == w;
            if (whole) {
                if (!m_conn->readInto(m_frameImage.get(), dup.output.rect.x(), dup.output.rect.y()))
                    return dupresult::AccessLost;
            } else if (!m_conn->read(dup.output.rect, at, rowPixels * 4)) {
                return dupresult::AccessLost;
            }
        } else {
            // The surface of a turned output is stored the other way round.
            const bool swapped = dup.rotation == 2 || dup.rotation == 4;
            // An upright area of 1080x1920 is thus read as 1920x1080.
            const int sw = swapped ? h : w;
            const int sh = swapped ? w : h;
            rotated.resize(size_t(sw) * size_t(sh) * 4);
            if (!m_conn->read(QRect(dup.output.rect.topLeft(), QSize(sw, sh)), rotated.data(), sw * 4))
                return dupresult::AccessLost;
            copyRotatedOutput(target, rowPixels, place.x(), place.y(), rotated.data(), sw, w, h, dup.rotation);
        }
    }

    if (direct) {
        // What changed: the damage since the last frame, and the pointer
        // where it was painted (now read over) and where it is painted now.
        m_frameRows.clear();
        if (!m_damageKnown || !m_conn->hasDamageWatch() || m_damageRows.all()) {
            m_frameRows.setAll();
        } else {
            for (int i = 0; i < m_damageRows.count(); ++i)
                m_frameRows.add(std::max(0, m_damageRows.top(i) - outRect.y()),
                                std::min(destH, m_damageRows.bottom(i) - outRect.y()));
        }
        // Emptied only after the outputs have been read, so a call that returned early leaves its
        // rows to the next frame.
        m_damageRows.clear();
        m_damageKnown = true;
        if (!m_paintedPointer.isEmpty())
            m_frameRows.add(m_paintedPointer.top(), m_paintedPointer.top() + m_paintedPointer.height());
        m_paintedPointer = QRect();
        if (m_pointer && m_drawCursor) {
            if (destW == 0 || destH == 0 || outRect.width() == 0 || outRect.height() == 0) {
                LOG_DEBUG() << "Cursor param error!";
            } else if (m_pointer->visible) {
                const int px = m_pointer->x - outRect.x();
                const int py = m_pointer->y - outRect.y();
                paintPointerShape(frame, destW, destH, *m_pointer, px, py);
                const int paintedHeight = m_pointer->type == PointerMonochrome ? m_pointer->height / 2
                                                                               : m_pointer->height;
                // Clipped to the frame: a shape 32 high at row -10 covers rows 0 to 21. The next
                // frame reports these rows again, because reading over them removes the pointer.
                m_paintedPointer = QRect(px, py, m_pointer->width, paintedHeight) & QRect(0, 0, destW, destH);
                if (!m_paintedPointer.isEmpty())
                    m_frameRows.add(m_paintedPointer.top(), m_paintedPointer.top() + m_paintedPointer.height());
            }
        }
    } else {
        // Scaling moves rows, so the damage rows do not apply to the frame and all count as
        // changed. No pointer is painted on this path.
        m_frameRows.setAll();
        m_damageRows.clear();
        m_paintedPointer = QRect();
        const QSize scaled = scaledPictureSize(outRect.width(), outRect.height(), destW, destH);
        scaleNearest(m_composition.data(), outRect.width(), outRect.height(), frame, scaled.width(), scaled.height(),
                     destW * 4);
    }
    return dupresult::Ok;
}

// w and h are the upright size, srcRowPixels the row length as stored. The caller must make sure
// that the placed rectangle fits in dst, as only the rotation is checked.
void copyRotatedOutput(unsigned char *dst, int dstRowPixels, int placeX, int placeY, const unsigned char *src,
                       int srcRowPixels, int w, int h, int rotation)
{
    if (rotation < 1 || rotation > 4)
        return;
    for (int i = 0; i < h; ++i) {
        unsigned char *row = dst + (size_t(placeY + i) * size_t(dstRowPixels) + size_t(placeX)) * 4;
        if (rotation == 1) {
            std::memcpy(row, src + size_t(i) * size_t(srcRowPixels) * 4, size_t(w) * 4);
            continue;
        }
        for (int j = 0; j < w; ++j) {
            int sr = 0, sc = 0;
            // For an upright area of 3x2, its first pixel comes from source row 2, column 0 with
            // rotation 2, from row 1, column 2 with rotation 3, and from row 0, column 1 with
            // rotation 4.
            switch (rotation) {
            case 2: sr = w - 1 - j; sc = i; break;
            case 3: sr = h - 1 - i; sc = w - 1 - j; break;
            default: sr = j; sc = h - 1 - i; break;
            }
            std::memcpy(row + size_t(j) * 4, src + (size_t(sr) * size_t(srcRowPixels) + size_t(sc)) * 4, 4);
        }
    }
}

// x and y are the shape's top left corner in the frame and may be negative. Frame rows must be
// packed, frameWidth pixels each.
void paintPointerShape(unsigned char *frame, int frameWidth, int frameHeight, const PointerState &pointer, int x,
                       int y)
{
    if (!frame || frameWidth <= 0 || frameHeight <= 0 || pointer.width <= 0 || pointer.height <= 0)
        return;
    const int type = pointer.type;
    if (type != PointerMonochrome && type != PointerColor && type != PointerMaskedColor)
        return;
    // A monochrome shape stacks its AND mask above its XOR mask, so a height of 64 paints 32 rows.
    const int paintedHeight = type == PointerMonochrome ? pointer.height / 2 : pointer.height;
    // A shape whose buffer is shorter than its description is not painted.
    const size_t rowBytes = type == PointerMonochrome ? size_t(pointer.width + 7) / 8 : size_t(pointer.width) * 4;
    // Monochrome rows take one bit per pixel, rounded up: 32 pixels need 4 bytes, 33 need 5.
    if (pointer.pitch < 0 || size_t(pointer.pitch) < rowBytes
        || pointer.shape.size() < size_t(pointer.pitch) * size_t(pointer.height))
        return;
    // A shape 32 wide at x = -5 paints frame columns 0 to 26, starting from its own column 5.
    const int x0 = std::max(0, x);
    const int y0 = std::max(0, y);
    const int x1 = std::min(frameWidth, x + pointer.width);
    const int y1 = std::min(frameHeight, y + paintedHeight);
    const unsigned char *shape = pointer.shape.data();
    for (int fy = y0; fy < y1; ++fy) {
        const int r = fy - y;
        for (int fx = x0; fx < x1; ++fx) {
            const int c = fx - x;
            unsigned char *at = frame + (size_t(fy) * size_t(frameWidth) + size_t(fx)) * 4;
            const quint32 pixel = loadPixel(at);
            quint32 out = pixel;
            if (type == PointerMonochrome) {
                // The leftmost pixel is the highest bit: column 10 is in byte 1 under mask 0x20.
                const unsigned char mask = static_cast<unsigned char>(0x80 >> (c % 8));
                const bool andBit = shape[size_t(r) * size_t(pointer.pitch) + size_t(c / 8)] & mask;
                const bool xorBit = shape[size_t(r + paintedHeight) * size_t(pointer.pitch) + size_t(c / 8)] & mask;
                // AND 0 with XOR 0 gives black, 0 with 1 white, 1 with 0 leaves the pixel, and 1
                // with 1 inverts it. The fourth byte of the frame is kept.
                out = (pixel & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u);
            } else {
                const quint32 s = loadPixel(shape + size_t(r) * size_t(pointer.pitch) + size_t(c) * 4);
                if (type == PointerMaskedColor) {
                    // A zero top byte replaces the pixel; any other value XORs the colour into it.
                    out = s < 0x01000000u ? s : ((s ^ pixel) | 0xFF000000u);
                } else {
                    const quint32 a = s >> 24;
                    if (a == 0)
                        continue;
                    out = pixel & 0xFF000000u;
                    for (int k = 0; k < 24; k += 8) {
                        const quint32 sc = (s >> k) & 0xFF;
                        const quint32 dc = (pixel >> k) & 0xFF;
                        // The shape's colours count as already multiplied by alpha, so only the
                        // frame's share is weighted. Colour 100 with alpha 128 over 200 gives 100
                        // + 100 = 200. Adding 127 rounds to nearest, and the cap stops a sum over
                        // 255 from spilling into the next channel.
                        const quint32 v = std::min<quint32>(255, sc + (dc * (255 - a) + 127) / 255);
                        out |= v << k;
                    }
                }
            }
            storePixel(at, out);
        }
    }
}

// Wide pictures fill the width, square and tall ones the height: 2000x1000 into 1000x800 gives
// 1000x500. The other side is capped at the frame, so 1000x800 into 1000x500 gives 1000x500 and
// the proportions give way.
QSize scaledPictureSize(int srcWidth, int srcHeight, int destWidth, int destHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || destWidth <= 0 || destHeight <= 0)
        return QSize();
    const double aspect = double(srcWidth) / double(srcHeight);
    unsigned w, h;
    if (aspect > 1) {
        w = unsigned(destWidth);
        h = unsigned(destWidth / aspect);
    } else {
        h = unsigned(destHeight);
        w = unsigned(destHeight * aspect);
    }
    // Never beyond the destination frame.
    return QSize(int(std::min(w, unsigned(destWidth))), int(std::min(h, unsigned(destHeight))));
}

void scaleNearest(const unsigned char *src, int srcWidth, int srcHeight, unsigned char *dst, int scaledWidth,
                  int scaledHeight, int dstStride)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || scaledWidth <= 0 || scaledHeight <= 0)
        return;
    // The source column of each target column is the same for all rows, so it is worked out once.
    // Four columns scaled to two take 0 and 2; the 64-bit product cannot overflow.
    std::vector<int> columns(static_cast<size_t>(scaledWidth));
    for (int x = 0; x < scaledWidth; ++x)
        columns[size_t(x)] = int(qint64(x) * srcWidth / scaledWidth);
    for (int y = 0; y < scaledHeight; ++y) {
        const int sy = int(qint64(y) * srcHeight / scaledHeight);
        const unsigned char *srow = src + size_t(sy) * size_t(srcWidth) * 4;
        // dstStride may exceed the scaled width; the bytes beyond it, and rows below the scaled
        // height, are left as they were.
        unsigned char *drow = dst + size_t(y) * size_t(dstStride);
        for (int x = 0; x < scaledWidth; ++x)
            std::memcpy(drow + size_t(x) * 4, srow + size_t(columns[size_t(x)]) * 4, 4);
    }
}
