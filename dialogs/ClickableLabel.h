#pragma once
// ClickableLabel: a label that emits clicked() for a quick left click (the
// release within 300 ms of the press, wherever the pointer is then). It takes
// its left-button presses and releases for itself.

#include <QLabel>

#include <functional>

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget *parent = nullptr);
    ~ClickableLabel() override;

    // For tests: the millisecond tick the label reads (the system's by default).
    static void setTickSource(std::function<quint32()> source);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    quint32 pressTime = 0;
    // A release counts only after a press of this label.
    bool pressed = false;
};
