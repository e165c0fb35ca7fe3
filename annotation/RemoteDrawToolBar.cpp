/*
 * Reports three form buttons through one coded signal, with the draw button starting checked.
 * Close and clear share onClicked(), which looks at sender(); the draw button reaches
 * on_btnDraw_clicked() through the name matching done in setupUi().
 */
#include "annotation/RemoteDrawToolBar.h"
#include "ui_RemoteDrawToolBar.h"

#include <QPushButton>

namespace {
constexpr bool kDrawCheckedOnShow = true;
}

RemoteDrawToolBar::RemoteDrawToolBar(QWidget *parent) : QWidget(parent), ui(new Ui::RemoteDrawToolBar)
{
    ui->setupUi(this);
    ui->btnDraw->setChecked(kDrawCheckedOnShow);
    connect(ui->btnClose, SIGNAL(clicked()), this, SLOT(onClicked()));
    connect(ui->btnClear, SIGNAL(clicked()), this, SLOT(onClicked()));
}

RemoteDrawToolBar::~RemoteDrawToolBar() { delete ui; }

void RemoteDrawToolBar::onClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (button == ui->btnClose)
        emit onMenuClicked(4);
    else if (button && button == ui->btnClear)
        emit onMenuClicked(32);
}

void RemoteDrawToolBar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? 8 : 16);
}

void RemoteDrawToolBar::syncDrawButton(int code)
{
    // setChecked() changes the button without emitting clicked(), so following a code here does
    // not send that code out again through onMenuClicked().
    if (code == 16)
        ui->btnDraw->setChecked(false);
    else if (code == 8)
        ui->btnDraw->setChecked(true);
}

bool RemoteDrawToolBar::isDrawChecked() const { return ui->btnDraw->isChecked(); }

void RemoteDrawToolBar::showEvent(QShowEvent *event)
{
    ui->btnDraw->setChecked(kDrawCheckedOnShow);
    QWidget::showEvent(event);
}
