#pragma once
// The picture the desktop rig's test window shows (program/wayland_window_main.cpp)
// and the tests expect: flat blocks, 8 x 6 over its size, their colours from
// seed. Saturated or dark colours only: no block looks like a dialog's white
// or grey, nor like GNOME's accent blue (tests/support/desktoprig.cpp finds
// the dialogs' controls by those).
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>

namespace desk {

inline QImage knownPicture(const QSize &size, int seed)
{
    static const QRgb palette[] = {qRgb(200, 30, 30),  qRgb(30, 160, 40),  qRgb(220, 200, 20), qRgb(230, 120, 20),
                                   qRgb(170, 40, 160), qRgb(20, 140, 140), qRgb(120, 70, 20),  qRgb(90, 160, 20),
                                   qRgb(200, 60, 110), qRgb(40, 90, 40),   qRgb(150, 150, 0),  qRgb(110, 20, 60)};
    const int n = int(sizeof(palette) / sizeof(palette[0]));
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            const int x0 = bx * size.width() / 8, x1 = (bx + 1) * size.width() / 8;
            const int y0 = by * size.height() / 6, y1 = (by + 1) * size.height() / 6;
            p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor(palette[((bx * 7 + by * 5 + seed * 3) % n + n) % n]));
        }
    }
    return img;
}

} // namespace desk
