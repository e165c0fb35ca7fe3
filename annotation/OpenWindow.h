#pragma once
// OpenWindow: a tiny frameless, stay-on-top button window of the older
// annotation front end. The left button drags it around; a click released
// within 200 ms of its press hides it and emits SignalClick(), a later one
// is taken as the end of a drag. UI thread only.

#include <QDialog>
#include <QPoint>

#include <functional>

namespace Ui {
class OpenWindow;
}

class OpenWindow : public QDialog {
    Q_OBJECT
public:
    explicit OpenWindow(QWidget *parent = nullptr);
    ~OpenWindow() override;

    // The millisecond tick the click rule reads (the system's by default).
    void setTickSource(std::function<quint32()> source);

signals:
    void SignalClick();

public slots:
    void on_pushButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::OpenWindow *ui;
    QPoint dragOffset;
    quint32 pressTime = 0;
    std::function<quint32()> tick;
};
