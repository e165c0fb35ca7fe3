/*
 * Handles clicks on the bar's picture buttons and swaps the style sheets that hold their pictures.
 * setupUi() connects the on_btn_ slots by object name, so renaming a slot or a button in the form
 * cuts the link. Each click slot clears the other buttons' checked state before it emits, so
 * listeners see the bar already updated. The place comes from annotationgeometry, at construction
 * and again after a desktop resize.
 */
#include "annotation/DrawBoardToolBar.h"
#include "ui_DrawBoardToolBar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/penpalette.h"

#include <QApplication>
#include <QDesktopWidget>

using annotation::pictureRule;

namespace {
// Puts two rules in one sheet, the normal picture and then the hover picture. Passing the same
// name twice, as the idle setters do, gives a button that does not change under the mouse.
QString normalAndHover(const char *normal, const char *hover)
{
    return pictureRule(QStringLiteral("QPushButton"), QLatin1String(normal))
           + QStringLiteral("\nQPushButton:hover{\nborder-image: url(:/res/icon_slices/%1);\n}")
                 .arg(QLatin1String(hover));
}
} // namespace

DrawBoardToolBar::DrawBoardToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::DrawBoardToolBar)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    const QRect place = annotation::boardBarAtConstruction(annotation::primaryScreen());
    move(place.topLeft());
    resize(place.size());
    // By name: the desktop's resize signal has no replacement that tells the same.
    connect(QApplication::desktop(), SIGNAL(resized(int)), this, SLOT(on_desktop_resize(int)));
}

DrawBoardToolBar::~DrawBoardToolBar()
{
    delete ui;
}

void DrawBoardToolBar::uncheckOthers(QObject *clicked)
{
    // setChecked() emits toggled() but not clicked(), so no other click slot runs from here. On a
    // button that is not checkable it does nothing.
    for (QPushButton *b : {ui->btn_open, ui->btn_clear, ui->btn_last, ui->btn_next, ui->btn_save, ui->btn_close})
        if (b != clicked)
            b->setChecked(false);
}

void DrawBoardToolBar::on_btn_close_clicked(bool checked)
{
    // Drops the hover rule until resetCloseButton(). It comes before the emit so that a listener
    // calling resetCloseButton() has the last word.
    ui->btn_close->setStyleSheet(pictureRule(QStringLiteral("QPushButton"), QStringLiteral("btn_close.png")));
    uncheckOthers(ui->btn_close);
    emit signal_btn_close_clicked(checked);
}

void DrawBoardToolBar::on_btn_clear_clicked()
{
    uncheckOthers(ui->btn_clear);
    emit signal_btn_clear_clicked();
}

void DrawBoardToolBar::on_btn_save_clicked()
{
    uncheckOthers(ui->btn_save);
    emit signal_btn_save_clicked();
}

void DrawBoardToolBar::on_btn_last_clicked()
{
    uncheckOthers(ui->btn_last);
    emit signal_btn_last_clicked();
}

void DrawBoardToolBar::on_btn_open_clicked(bool checked)
{
    uncheckOthers(ui->btn_open);
    emit signal_btn_open_clicked(checked);
}

void DrawBoardToolBar::on_btn_next_clicked()
{
    uncheckOthers(ui->btn_next);
    emit signal_btn_next_clicked();
}

void DrawBoardToolBar::eraserAndLastAndNextClose()
{
    // Turning checkable off also clears the checked state; clicks are still reported.
    ui->btn_last->setCheckable(false);
    ui->btn_next->setCheckable(false);
    ui->btn_clear->setCheckable(false);
}

void DrawBoardToolBar::eraserAndLastAndNextOpen()
{
    ui->btn_last->setCheckable(true);
    ui->btn_next->setCheckable(true);
    ui->btn_clear->setCheckable(true);
}

void DrawBoardToolBar::on_desktop_resize(int)
{
    const QRect place = annotation::boardBarAfterResize(annotation::primaryScreen());
    resize(place.size());
    move(place.topLeft());
}

void DrawBoardToolBar::updatePenColorButton(QColor colour)
{
    // The index counts from 0, the picture files from 1: index 1 gives btn_pen_color2.png, and
    // btn_pen_color2_on.png while checked.
    const int i = annotation::paletteIndex(colour);
    if (i < 0)
        return;
    ui->btn_open->setStyleSheet(
        pictureRule(QStringLiteral("QPushButton"), QStringLiteral("btn_pen_color%1.png").arg(i + 1)) + QLatin1Char('\n')
        + pictureRule(QStringLiteral("QPushButton:checked"), QStringLiteral("btn_pen_color%1_on.png").arg(i + 1)));
}

void DrawBoardToolBar::resetCloseButton()
{
    ui->btn_close->setStyleSheet(normalAndHover("btn_close.png", "btn_close_on.png"));
}

void DrawBoardToolBar::setLastButtonIdle()
{
    ui->btn_last->setStyleSheet(normalAndHover("btn_last.png", "btn_last.png"));
}

void DrawBoardToolBar::setLastButtonActive()
{
    ui->btn_last->setStyleSheet(normalAndHover("btn_last.png", "btn_last_on.png"));
}

void DrawBoardToolBar::setNextButtonIdle()
{
    ui->btn_next->setStyleSheet(normalAndHover("btn_next.png", "btn_next.png"));
}

void DrawBoardToolBar::setNextButtonActive()
{
    ui->btn_next->setStyleSheet(normalAndHover("btn_next.png", "btn_next_on.png"));
}
