/*
 * Keeps a slider and its digits in step. A changed value, whether from the user or from
 * setSliderPosition, reaches dealSliderMove through valueChanged; that slot passes it on and
 * rewrites the label. setScale stands apart from this and touches only font, size and style sheet.
 */
#include "mainwindow/widget_voice.h"

#include "kits/logger.h"
#include "ui_widget_voice.h"
#include "widgets/MySlider.h"
#include "widgets/windowsurface.h"

#include <QImage>

widget_voice::widget_voice(QWidget *parent) : QWidget(parent), ui(new Ui::widget_voice)
{
    ui->setupUi(this);
    ui->slider_voice->setRange(0, 100);
    connect(ui->slider_voice, &QSlider::valueChanged, this, &widget_voice::dealSliderMove);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Its round corners are the background picture's.
    windowsurface::follow(this, [](const QWidget *w) {
        static const QImage picture(QStringLiteral(":/res/ui/connected_volume_background.png"));
        return windowsurface::alphaShape(picture, w->size());
    });
}

widget_voice::~widget_voice()
{
    delete ui;
}

MySlider *widget_voice::slider() const
{
    return ui->slider_voice;
}

QString widget_voice::valueText() const
{
    return ui->labelVol->text();
}

void widget_voice::dealSliderMove(int value)
{
    LOG_DEBUG() << "slide value " << value;
    // Directly connected listeners run before the label changes, so valueText() still gives them
    // the old digits.
    emit sliderMoved(value);
    ui->labelVol->setText(QString::number(value));
}

// The negative margin lets the handle stand out evenly on both sides of the 3-pixel groove, by
// half the excess, rounded: h = 27 gives margin -12 and radius 13, h = 18 gives -8 and 9.
QString widget_voice::sliderSheet(int h)
{
    return QStringLiteral("QSlider::add-page:vertical {background: #DC4B29; border-radius:2px;}")
           + QStringLiteral("QSlider::sub-page:vertical { background: #cccccc;border-radius:2px; }")
           + QStringLiteral(" QSlider::groove:vertical {border: 1px solid #999999; width:3px;border-radius:2px;}")
           + QStringLiteral(" QSlider::handle:vertical {height:") + QString::number(h) + QStringLiteral("px;")
           + QStringLiteral("width:") + QString::number(h) + QStringLiteral("px;")
           + QStringLiteral("border-radius:") + QString::number(int(h * 0.5)) + QStringLiteral("px;")
           + QStringLiteral("border:none;background:#DC4B29;")
           + QStringLiteral("margin:") + QString::number(-int((h - 3) * 0.5 + 0.5)) + QStringLiteral("px;}");
}

void widget_voice::setScale(float factor)
{
    QFont f = ui->labelVol->font();
    // A tiny factor truncates to 0, which is no valid pixel size, hence the floor of 1.
    f.setPixelSize(qMax(1, int(14 * factor)));
    f.setWeight(QFont::Normal);
    ui->labelVol->setFont(f);
    if (!(factor > 1.0f))
        return;
    resize(int(56 * factor), int(180 * factor));
    const QString sheet = sliderSheet(int(18 * factor));
    LOG_DEBUG() << "sss::" << sheet;
    ui->slider_voice->setStyleSheet(sheet);
}

void widget_voice::setSliderPosition(int position)
{
    // The slider clamps the position to its range; one equal to the present position emits nothing
    // and leaves the label as it is.
    ui->slider_voice->setSliderPosition(position);
}
