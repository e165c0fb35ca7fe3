/*
 * Builds the slider's sheet from three templates and turns a press into a value. The templates are
 * set before the constructor's first build. Each build reads the accent colour and the primary
 * screen's width afresh, so a change to either shows after the next applyStyleSheet().
 */
#include "widgets/VSlider.h"

#include "widgets/screenfactor.h"

#include <QMouseEvent>

#include <cmath>

VSlider::VSlider(QWidget *parent)
    : QSlider(parent), accentColour(QStringLiteral("dc4b29")),
      grooveTemplate(QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{background:#808080;"
                                    "height:%1px;border-radius:%2px;}")),
      subPageTemplate(QStringLiteral("QSlider::sub-page:horizontal{height:%1px;border-radius:%2px;background:"
                                     "qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 #%3, stop:1 #%3);}")),
      handleTemplate(QStringLiteral("QSlider::handle:horizontal{width:%1px;margin-top:-%2px;margin-bottom:-%2px;"
                                    "border-radius:%3px;background:qradialgradient(spread:pad, cx:1, cy:1, "
                                    "radius:1, fx:1, fy:1,stop:0 #%4, stop:1 #%4);}"))
{
    buildStyleSheet();
}

VSlider::~VSlider() = default;

void VSlider::buildStyleSheet()
{
    const QString a6 = QString::number(screenWidthScaled(6.0f));
    // Sizes are cut to whole pixels: on a 1280 x 720 screen 6, 3 and 13 become 4, 2 and 8.
    const QString a3 = QString::number(screenWidthScaled(3.0f));
    const QString a13 = QString::number(screenWidthScaled(13.0f));
    sheetText += grooveTemplate.arg(a6, a3);
    sheetText += subPageTemplate.arg(a6, a3, accentColour);
    // The negative margins let the handle stand out above and below the groove.
    sheetText += handleTemplate.arg(a13, a3, a6, accentColour);
}

void VSlider::applyStyleSheet()
{
    buildStyleSheet();
    setStyleSheet(sheetText);
}

void VSlider::setAccentColor(QString hexDigits) { accentColour = hexDigits; }

void VSlider::mousePressEvent(QMouseEvent *event)
{
    // The press is kept from QSlider: no drag, no page step.
    if (event->button() != Qt::LeftButton || width() <= 0)
        return;
    const qint64 x = qint64(std::floor(event->localPos().x() + 0.5));
    // 64 bits keep the span of a full int range, and its product with x, from overflowing. On a
    // slider 200 pixels wide from 0 to 100, x 50 gives 25; the division cuts fractions, so x 199
    // gives 99.
    const qint64 span = qint64(maximum()) - minimum();
    emit jumpClicked(int(minimum() + span * x / width()));
}
