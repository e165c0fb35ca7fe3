#pragma once
// The mouse pointer as the window system shows it: position and shape, read
// through XFixes on a private X connection. One reader per thread.

#include <QRect>
#include <QVector>
#include <QtGlobal>

#include <memory>

namespace platform {

struct CursorSnapshot {
    bool showing = false;   // a shape is read and some pixel of it shows (X programs hide the pointer with an empty one)
    int x = 0;              // pointer (hot-spot) position on the desktop
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    // Width * height pixels, 0xAARRGGBB with premultiplied alpha, rows top-down.
    QVector<quint32> pixels;
};

class CursorReader {
public:
    CursorReader();
    ~CursorReader();
    CursorReader(const CursorReader &) = delete;
    CursorReader &operator=(const CursorReader &) = delete;

    bool isOpen() const;
    // Position only (XQueryPointer).
    bool position(int *x, int *y);
    // Position, hot spot and pixels of the current shape. withPixels false
    // leaves pixels empty (cheaper when only the position is wanted).
    bool read(CursorSnapshot *out, bool withPixels = true);
    // platform::primaryScreenRect read on this reader's connection, so a
    // loop that asks at every turn opens no connection of its own for it.
    QRect primaryScreenRect();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
