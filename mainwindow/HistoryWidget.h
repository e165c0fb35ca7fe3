#pragma once
// The empty-history panel: a picture and "No device found". The main window
// slides it in and out above the device list.

#include <QWidget>

namespace Ui {
class HistoryWidget;
}

class HistoryWidget : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWidget(QWidget *parent = nullptr);
    ~HistoryWidget() override;

private:
    Ui::HistoryWidget *ui;
};
