/*
 * Turns button clicks into menu codes for the preview windows. Four buttons share one slot that
 * tells them apart by sender, while the checkable draw button has its own slot because its code
 * depends on the new check state. Nothing is acted on here; the windows do that and set the check
 * mark back through setDrawChecked.
 */
#include "preview/desktop_preview_toolbar.h"

#include "ui_desktop_preview_toolbar.h"

#include "kits/logger.h"

desktop_preview_toolbar::desktop_preview_toolbar(QWidget *parent)
    : QWidget(parent), ui(new Ui::desktop_preview_toolbar)
{
    // The name match is the only link, so renaming btnDraw or its slot silently breaks it.
    ui->setupUi(this); // connects btnDraw's clicked(bool) by name
    // A plain widget paints its style sheet's ground only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    ui->btnDraw->setChecked(false);
    for (QPushButton *b : {ui->btnClose, ui->btnHome, ui->btnBack, ui->btnClear})
        connect(b, &QPushButton::clicked, this, &desktop_preview_toolbar::onClicked);
}

// Frees only the struct of pointers; the buttons are child widgets and go with the QWidget base.
desktop_preview_toolbar::~desktop_preview_toolbar() { delete ui; }

void desktop_preview_toolbar::onClicked()
{
    QObject *from = sender();
    LOG_DEBUG() << "button clicked " << from;
    if (from == ui->btnClose)
        emit onMenuClicked(PreviewMenuHideToolBar);
    else if (from == ui->btnHome)
        emit onMenuClicked(PreviewMenuHome);
    else if (from == ui->btnBack)
        emit onMenuClicked(PreviewMenuBack);
    else if (from == ui->btnClear)
        emit onMenuClicked(PreviewMenuClear);
}

void desktop_preview_toolbar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? PreviewMenuDrawOn : PreviewMenuDrawOff);
}

// setChecked raises toggled but not clicked, so on_btnDraw_clicked does not run and no code
// returns to the window.
void desktop_preview_toolbar::setDrawChecked(int code)
{
    if (code == PreviewMenuDrawOn)
        ui->btnDraw->setChecked(true);
    else if (code == PreviewMenuDrawOff)
        ui->btnDraw->setChecked(false);
}

bool desktop_preview_toolbar::isDrawChecked() const { return ui->btnDraw->isChecked(); }

QWidget *desktop_preview_toolbar::button(PreviewMenuCode code) const
{
    switch (code) {
    case PreviewMenuBack:
        return ui->btnBack;
    case PreviewMenuHome:
        return ui->btnHome;
    case PreviewMenuHideToolBar:
        return ui->btnClose;
    case PreviewMenuDrawOn:
    case PreviewMenuDrawOff:
        return ui->btnDraw;
    case PreviewMenuClear:
        return ui->btnClear;
    }
    // Reached by a value that is no single code, such as 3.
    return nullptr;
}
