#pragma once
// Screen reads for the grabbers: one private X connection per user, used on
// one thread. Pixels come out in the grabbers' frame format (B, G, R, X bytes,
// rows top-down); XShm is used when the server offers it, plain XGetImage
// otherwise. Also the outputs (XRandR), "something was drawn" waits (XDamage)
// and the pointer image (XFixes).
//
// On a Wayland desktop the X server is the desktop's Xwayland, whose root
// shows nothing of the desktop: the screen is read through the desktop's
// screen-cast portal and PipeWire instead (screenThroughDesktop).

#include "platform/types.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QVector>

#include <memory>

namespace platform {

struct ScreenOutput {
    QString name;
    QRect rect;           // desktop coordinates
    bool primary = false;
    int rotation = 0;     // degrees the output is turned (0, 90, 180, 270)
};

// The pointer as the server shows it. Pixels are ARGB with premultiplied
// alpha, one 32-bit value each, row by row.
struct PointerImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    int x = 0;            // hot-spot position on the desktop
    int y = 0;
    unsigned long serial = 0;
    QVector<quint32> pixels;
};

// A frame the server can write into directly: width * height * 4 bytes,
// rows exactly width * 4 apart. Shared memory when possible.
class ScreenImage {
public:
    virtual ~ScreenImage() = default;
    virtual unsigned char *data() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

// Whether the session's variables name a Wayland session (WAYLAND_DISPLAY,
// XDG_SESSION_TYPE=wayland). Read before the toolkit picks its platform.
bool sessionIsWayland();
// Whether the X server is a Wayland desktop's Xwayland: its RandR outputs are
// named XWAYLAND0 and on. Asks the server named in DISPLAY once, then keeps it.
bool xServerIsXwayland();
// Whether the screen must be read through the desktop (either of the above):
// then no step reads the X root, which is black there.
bool screenThroughDesktop();

// With no output marked primary, the first one becomes the primary one, as
// in the display list (platform/display.h).
void choosePrimaryOutput(QList<ScreenOutput> &outputs);

class ScreenConnection {
public:
    // Opens its own connection to the display named in DISPLAY.
    ScreenConnection();
    ~ScreenConnection();
    ScreenConnection(const ScreenConnection &) = delete;
    ScreenConnection &operator=(const ScreenConnection &) = delete;

    bool isOpen() const;
    // Root window depth and pixel size; the frame format needs 24 or 32 bits
    // of depth in 32-bit pixels.
    int depth() const;
    int bitsPerPixel() const;
    bool hasFrameFormat() const;
    bool hasShm() const;
    HWND root() const;
    QRect rootRect() const;

    // Connected outputs that show a part of the desktop. With no RandR
    // answer, the whole root as one primary output.
    QList<ScreenOutput> outputs();

    // A frame image of the given size for readInto.
    std::unique_ptr<ScreenImage> createImage(int width, int height);
    // Reads the area of the root (or of window) at (x, y) into the image,
    // which must have the area's size. No copy when the image is shared memory.
    bool readInto(ScreenImage *image, int x, int y, HWND window = 0);
    // Reads any area into dst, rows dstStride bytes apart.
    bool read(const QRect &area, unsigned char *dst, int dstStride, HWND window = 0);
    // A window's current size (0 x 0 when it is gone).
    QSize windowSize(HWND window);

    // Damage tracking on the root window.
    bool startDamageWatch();
    bool hasDamageWatch() const;
    // Waits up to timeoutMs for damage; the damaged rectangles seen are
    // added to *damaged (may be null). 1 damage, 0 time-out, -1 error.
    // A vector, so that one kept by the caller and cleared allocates nothing.
    int waitForDamage(int timeoutMs, QVector<QRect> *damaged);
    // Collects damage already reported without waiting.
    void pollDamage(QVector<QRect> *damaged);

    bool pointerPosition(int *x, int *y);
    // Whether the pointer's shape changed since the last pointerImage call.
    bool pointerShapeChanged();
    bool pointerImage(PointerImage *out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
