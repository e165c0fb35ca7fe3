/*
 * Reports clicks on the two eraser buttons and keeps the checked state of the first in step with
 * what it last reported.
 */
#include "annotation/DrawEraserToolBar.h"
#include "ui_DrawEraserToolBar.h"

#include "annotation/annotationgeometry.h"

DrawEraserToolBar::DrawEraserToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::DrawEraserToolBar)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    const QRect place = annotation::eraserBarPlacement(annotation::primaryScreen());
    move(place.topLeft());
    resize(place.size());
}

DrawEraserToolBar::~DrawEraserToolBar()
{
    delete ui;
}

void DrawEraserToolBar::resetEraserButton()
{
    ui->btn_eraser_clean->setChecked(false);
}

void DrawEraserToolBar::on_btn_eraser_clean_clicked(bool on)
{
    emit signal_draw_clean(on);
    // A real click has already set this state; a direct call from code has not. setChecked()
    // raises no clicked(), so the slot does not run again.
    ui->btn_eraser_clean->setChecked(on);
}

void DrawEraserToolBar::on_btn_eraser_clear_clicked()
{
    emit signal_draw_clear();
}
