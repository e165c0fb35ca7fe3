/*
 * Only builds and frees the panel's generated layout; it adds no behaviour.
 */
#include "mainwindow/HistoryWidget.h"

#include "ui_HistoryWidget.h"

HistoryWidget::HistoryWidget(QWidget *parent) : QWidget(parent), ui(new Ui::HistoryWidget)
{
    ui->setupUi(this);
}

HistoryWidget::~HistoryWidget()
{
    delete ui;
}
