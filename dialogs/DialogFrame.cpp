/*
 * Gives dialogs a common size rule, window setup and painted body. A dialog calls setFlags and
 * resizeToScreen while it is being built, hands the returned scale to setFontPixels, and calls
 * paint from its paint event. The same band width goes into the size, the body given to
 * windowsurface and the painting, so the three agree.
 */
#include "dialogs/DialogFrame.h"

#include "platform/displaygeometry.h"
#include "widgets/softshadow.h"
#include "widgets/windowsurface.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace dialogframe {

Geometry geometryFor(int longerSide, const Design &design)
{
    const double test = design.testFactor > 0.0 ? design.testFactor : design.factor;
    Geometry g;
    // With kAbout, a longer side of 2560 gives 504.32, above 380, so the content is 504 wide and
    // 504 * 410 / 380 = 543 high, the window 524 x 563 and the scale about 1.33. At 1920 the
    // product is 378.24, so the width stays 380 and the scale 1.
    g.contentWidth = longerSide * test > design.minWidth ? int(longerSide * design.factor) : design.minWidth;
    g.size = QSize(g.contentWidth + 2 * kShadowBand,
                   g.contentWidth * design.height / design.minWidth + 2 * kShadowBand);
    g.scale = float(double(g.contentWidth) / design.minWidth);
    return g;
}

Qt::WindowFlags windowFlags(Variant variant)
{
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                            | Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint;
    if (variant == Variant::Tool)
        flags |= Qt::Tool;
    return flags;
}

void setFlags(QDialog *dialog, Variant variant)
{
    // Changing the flags hides a widget that is already visible, so this belongs before the first
    // show.
    dialog->setWindowFlags(windowFlags(variant));
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    windowsurface::follow(dialog, [](const QWidget *w) { return windowsurface::framedBody(w->rect(), kShadowBand); });
}

float resizeToScreen(QDialog *dialog, const Design &design)
{
    const Geometry g = geometryFor(getScreenLongerSide(), design);
    dialog->resize(g.size);
    return g.scale;
}

void setFontPixels(QWidget *widget, float scale, int designPixels)
{
    QFont font = widget->font();
    font.setPixelSize(int(scale * float(designPixels)));
    font.setWeight(QFont::Normal);
    widget->setFont(font);
}

void paint(QWidget *widget)
{
    const int w = widget->width();
    const int h = widget->height();
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRect(QRectF(kShadowBand, kShadowBand, w - 2 * kShadowBand, h - 2 * kShadowBand));

    // A painter on a widget works only during that widget's paint event, so paint must not be
    // called from elsewhere.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(body, QBrush(Qt::white, Qt::SolidPattern));

    const QRect bodyRect(kShadowBand, kShadowBand, w - 2 * kShadowBand, h - 2 * kShadowBand);
    if (windowsurface::seesThrough(widget))
        paintSoftShadow(painter, bodyRect, kShadowBand);
    else
        windowsurface::paintFrame(painter, bodyRect);
}

} // namespace dialogframe
