#pragma once
// VWidget: a plain widget that remembers the screen number and size it had at
// construction, and swallows mouse moves: a move over it reaches neither its
// own handling nor its parent.

#include <QWidget>

class VWidget : public QWidget {
    Q_OBJECT
public:
    explicit VWidget(QWidget *parent = nullptr);
    ~VWidget() override;

    int constructionScreenNumber() const { return screenNumber; }
    QSize constructionSize() const { return QSize(initialWidth, initialHeight); }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int screenNumber = 0;
    int initialWidth = 0;
    int initialHeight = 0;
};
