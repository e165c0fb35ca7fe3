/*
 * Places a top-level bar by the same geometry as the board bar and turns its button clicks into
 * signals for the ball. setupUi() connects the on_..._clicked slots by object name. Opening and
 * closing hide the bar before they emit, so a listener acts with the bar already gone.
 */
#include "annotation/DrawDesktopToolBar.h"
#include "ui_DrawDesktopToolBar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/penpalette.h"

#include <QApplication>
#include <QDesktopWidget>

DrawDesktopToolBar::DrawDesktopToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::DrawDesktopToolBar)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect place = annotation::boardBarAtConstruction(annotation::primaryScreen());
    move(place.topLeft());
    resize(place.size());
    connect(QApplication::desktop(), SIGNAL(resized(int)), this, SLOT(on_desktop_resize(int)));
}

DrawDesktopToolBar::~DrawDesktopToolBar()
{
    delete ui;
}

void DrawDesktopToolBar::on_draw_btn_clicked()
{
    hide();
    emit signal_desktop_open_draw();
}

void DrawDesktopToolBar::on_close_btn_clicked()
{
    hide();
    emit signal_desktop_close();
}

void DrawDesktopToolBar::on_save_btn_clicked()
{
    // Does not hide the bar itself; the ball's slot_desktop_save() does that before the picture is
    // taken.
    emit signal_desktop_save();
}

void DrawDesktopToolBar::on_desktop_resize(int)
{
    const QRect place = annotation::boardBarAfterResize(annotation::primaryScreen());
    resize(place.size());
    move(place.topLeft());
}

void DrawDesktopToolBar::updatePenColorButton(QColor colour)
{
    const int i = annotation::paletteIndex(colour);
    if (i < 0)
        return;
    // Picture files count from 1, so index 0 gives btn_pen_color1.png.
    ui->draw_btn->setStyleSheet(
        annotation::pictureRule(QStringLiteral("QPushButton"), QStringLiteral("btn_pen_color%1.png").arg(i + 1)));
}

void DrawDesktopToolBar::showAt(QPoint *point)
{
    // With a null pointer the bar appears wherever it was last placed.
    if (point)
        move(*point);
    show();
}
