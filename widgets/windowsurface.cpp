/*
 * Cuts a frameless window to a caller-supplied shape when the display cannot show translucency,
 * and limits its clicks to that shape on X11. An event filter, owned by the window as a child
 * object, records the translucency decision in a dynamic property at each show, then applies mask
 * and input shape. Later resizes, reshape and seesThrough read that stored property instead of
 * asking the display again, so painting and mask agree until the next show. The remaining
 * functions build shapes and paint the substitute frame.
 */
#include "widgets/windowsurface.h"

#include "platform/compositor.h"
#include "platform/windowshape.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace windowsurface {

namespace {

const char kSeesThrough[] = "nv_seesThrough";

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class Follower : public QObject {
public:
    Follower(QWidget *window, Shape shape) : QObject(window), m_window(window), m_shape(std::move(shape))
    {
        setObjectName(QStringLiteral("windowsurface"));
        window->installEventFilter(this);
    }

    void apply()
    {
        const QRegion shape = m_shape(m_window);
        if (m_window->property(kSeesThrough).toBool())
            m_window->clearMask();
        else
            m_window->setMask(shape);
        // Clear margins pass clicks on either way; a shadow takes none.
        if (onX11())
            platform::setInputShape(quintptr(m_window->winId()), shape);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        // The decision must be stored before apply reads it. Returning false afterwards lets the
        // window handle the event itself.
        if (event->type() == QEvent::Show) {
            m_window->setProperty(kSeesThrough, translucencyShown());
            // A resize before the first show is skipped, since no decision exists yet.
            apply();
        } else if (event->type() == QEvent::Resize && m_window->property(kSeesThrough).isValid()) {
            // A popup may settle its size only after it is shown.
            apply();
        }
        return false;
    }

private:
    QWidget *m_window;
    Shape m_shape;
};

Follower *followerOf(const QWidget *window)
{
    // Follower has no Q_OBJECT, so the type alone matches any QObject; the name singles it out.
    // Searching direct children only avoids finding the follower of a nested window.
    return window ? window->findChild<Follower *>(QStringLiteral("windowsurface"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

bool translucencyShown()
{
    if (!onX11())
        return true;
    return platform::compositingManagerRunning();
}

void follow(QWidget *window, Shape shape)
{
    // A second call for the same window is ignored and the first shape stays.
    if (!window || followerOf(window))
        return;
    new Follower(window, std::move(shape));
}

bool seesThrough(const QWidget *window)
{
    const QVariant v = window ? window->property(kSeesThrough) : QVariant();
    return !v.isValid() || v.toBool();
}

void reshape(QWidget *window)
{
    if (Follower *f = followerOf(window)) {
        if (window->property(kSeesThrough).isValid())
            f->apply();
    }
}

QRegion framedBody(const QRect &windowRect, int margin)
{
    // The margin shrinks by one to include the frame: a 200x100 window with margin 10 gives
    // 182x82, a 180x80 body plus its ring.
    return QRegion(windowRect.adjusted(margin - 1, margin - 1, 1 - margin, 1 - margin));
}

QRegion alphaShape(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || size.isEmpty())
        return QRegion();
    const QImage scaled = picture.convertToFormat(QImage::Format_ARGB32)
                              .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // createAlphaMask dithers; a plain threshold keeps the edge where the picture's is.
    QImage mask(size, QImage::Format_MonoLSB);
    mask.setColor(0, 0xffffffff);
    mask.setColor(1, 0xff000000);
    mask.fill(0);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Alpha 128 is kept, 127 dropped.
            if (qAlpha(line[x]) >= 128)
                mask.setPixel(x, y, 1);
        }
    }
    return QRegion(QBitmap::fromImage(mask));
}

QRegion roundedShape(const QRect &rect, int radius)
{
    if (radius <= 0)
        return QRegion(rect);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    // Curves are flattened and points rounded to whole pixels, as QRegion takes integer polygons.
    return QRegion(path.toFillPolygon().toPolygon());
}

QColor frameColor()
{
    return QColor(0xC8, 0xC8, 0xC8);
}

void paintFrame(QPainter &painter, const QRect &body)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A pen would widen each one-pixel bar.
    painter.setPen(Qt::NoPen);
    painter.setBrush(frameColor());
    const QRect outer = body.adjusted(-1, -1, 1, 1);
    painter.drawRect(QRect(outer.left(), outer.top(), outer.width(), 1));
    painter.drawRect(QRect(outer.left(), outer.bottom(), outer.width(), 1));
    painter.drawRect(QRect(outer.left(), outer.top(), 1, outer.height()));
    painter.drawRect(QRect(outer.right(), outer.top(), 1, outer.height()));
    painter.restore();
}

} // namespace windowsurface
