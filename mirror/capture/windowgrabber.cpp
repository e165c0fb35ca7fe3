/*
 * Copies one window's pixels into a buffer the grabber owns and optionally paints the pointer over
 * them. Creation fixes the frame size and opens the connection; each grab reuses both, and freeing
 * the grabber ends the life of every frame pointer it returned.
 */
#include "mirror/capture/windowgrabber.h"

#include "platform/display.h"

#include <cstring>

WindowGrabber *createWindowGrabber(HWND window)
{
    auto connection = std::make_unique<platform::ScreenConnection>();
    if (!connection->isOpen() || !connection->hasFrameFormat())
        return nullptr;
    const QSize size = connection->windowSize(window);
    if (size.isEmpty())
        return nullptr;
    auto *g = new WindowGrabber;
    g->window = window;
    g->connection = std::move(connection);
    g->width = size.width();
    g->height = size.height();
    // Four bytes a pixel, allocated once: a 640 x 480 window takes 1,228,800 bytes. Grabs keep
    // this size even if the window is resized later.
    g->pixels.assign(size_t(g->width) * size_t(g->height) * 4, 0);
    return g;
}

const uint8_t *grabWindowFrame(WindowGrabber *g)
{
    if (!g)
        return nullptr;
    if (!g->connection->read(QRect(0, 0, g->width, g->height), g->pixels.data(), g->width * 4, g->window))
        return nullptr;
    if (g->drawCursor) {
        platform::PointerImage pointer;
        // The pointer's place in the window; not painted when it lies above
        // or left of the window.
        const QRect where = platform::windowRect(g->window);
        if (g->connection->pointerImage(&pointer) && pointer.width > 0 && pointer.height > 0) {
            const int x = pointer.x - where.x();
            const int y = pointer.y - where.y();
            if (x >= 0 && y >= 0) {
                PointerState &s = g->pointerShape;
                s.type = PointerColor;
                s.width = pointer.width;
                s.height = pointer.height;
                s.pitch = pointer.width * 4;
                s.shape.resize(size_t(pointer.pixels.size()) * 4);
                std::memcpy(s.shape.data(), pointer.pixels.constData(), s.shape.size());
                // The hot spot is subtracted only here, after the test: pointer x 402, window x
                // 400 and hotX 4 give x = 2 but a left edge of -2, which the painting clips.
                paintPointerShape(g->pixels.data(), g->width, g->height, s, x - pointer.hotX, y - pointer.hotY);
            }
        }
    }
    return g->pixels.data();
}

void freeWindowGrabber(WindowGrabber *g)
{
    delete g;
}
