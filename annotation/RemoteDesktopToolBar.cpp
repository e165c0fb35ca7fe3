/*
 * Turns clicks on three form buttons into one coded signal. Close and clear are wired by hand to
 * onClicked(), which tells them apart by sender(), while the draw button relies on the
 * auto-connection by slot name that setupUi() makes, so renaming btnDraw or its slot breaks it.
 */
#include "annotation/RemoteDesktopToolBar.h"
#include "ui_RemoteDesktopToolBar.h"

#include <QPushButton>

namespace {
constexpr bool kDrawCheckedOnShow = false;
}

RemoteDesktopToolBar::RemoteDesktopToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::RemoteDesktopToolBar)
{
    ui->setupUi(this);
    ui->btnDraw->setChecked(kDrawCheckedOnShow);
    connect(ui->btnClose, SIGNAL(clicked()), this, SLOT(onClicked()));
    connect(ui->btnClear, SIGNAL(clicked()), this, SLOT(onClicked()));
}

RemoteDesktopToolBar::~RemoteDesktopToolBar() { delete ui; }

void RemoteDesktopToolBar::onClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (button == ui->btnClose)
        emit onMenuClicked(4);
    else if (button && button == ui->btnClear)
        emit onMenuClicked(32);
}

void RemoteDesktopToolBar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? 8 : 16);
}

void RemoteDesktopToolBar::syncDrawButton(int code)
{
    if (code == 16)
        ui->btnDraw->setChecked(false);
    else if (code == 8)
        ui->btnDraw->setChecked(true);
}

bool RemoteDesktopToolBar::isDrawChecked() const { return ui->btnDraw->isChecked(); }

void RemoteDesktopToolBar::showEvent(QShowEvent *event)
{
    // setChecked() does not emit clicked(), so this reset sends no code to the listener.
    ui->btnDraw->setChecked(kDrawCheckedOnShow);
    QWidget::showEvent(event);
}
