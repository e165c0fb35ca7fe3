#pragma once
// DrawControlSimpleDialog: the older draw window's floating pen strip, a drag
// handle and four buttons (pen, clear, save, hide), with the colour and width
// picker DrawControlSimpleDialogTool that unfolds upward from its top-left
// corner. It draws nothing; the owner (DrawWindow) connects
//
//   SignalClear()       clear the drawing (only while the owner is visible)
//   SignalColor(QColor) one of the picker's eight colours
//   SignalValue(int)    a width: 3, 7, 13, 16 or 20
//   SignalClose()       the strip and its picker were hidden
//
// Escape closes neither window (reject does nothing). UI thread only.

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QSize>

class QButtonGroup;
class QPropertyAnimation;

namespace Ui {
class DrawControlSimpleDialog;
class DrawControlSimpleDialogTool;
} // namespace Ui

class DrawControlSimpleDialogTool : public QDialog {
    Q_OBJECT
public:
    explicit DrawControlSimpleDialogTool(QWidget *parent = nullptr);
    ~DrawControlSimpleDialogTool() override;

    QSize foldedSize() const { return collapsedSize; }
    QSize unfoldedSize() const { return openSize; }

signals:
    void colorJudge(int index, QString name);
    void sizeJudge(int id);

public slots:
    // Folds open above the point when folded, else closed, over 300 ms.
    void Animation(QPoint point);
    // Keeps the bottom row on the point's row.
    void moveToPos(QPoint point);
    void ColorButtonJudge(int index);
    void SizeButtonJudge(int id);
    // Does nothing: Escape leaves the picker open.
    void reject() override;

private:
    Ui::DrawControlSimpleDialogTool *ui;
    QSize collapsedSize;
    QSize openSize;
    int openHeight = 0;
    QList<QColor> colours;
    QButtonGroup *colourGroup = nullptr;
    QButtonGroup *sizeGroup = nullptr;
};

class DrawControlSimpleDialog : public QDialog {
    Q_OBJECT
public:
    explicit DrawControlSimpleDialog(QWidget *owner);
    ~DrawControlSimpleDialog() override;

    void hideTool();
    DrawControlSimpleDialogTool *picker() const { return tool; }
    QSize handleSize() const { return collapsedSize; }
    QSize stripSize() const { return normalSize; }

signals:
    void StartAnimation(QPoint pos);
    void MoveSignal(QPoint pos);
    void SignalClear();
    void SignalColor(QColor colour);
    void SignalValue(int width);
    void SignalClose();

public slots:
    void on_btn_pen_clicked();
    void SizeButtonJudge(int id);
    void ColorButtonJudge(int index, QString name);
    void on_btn_clear_clicked();
    void on_btn_hide_clicked();
    void on_btn_save_clicked();
    void AnimationResizeToMin();
    void AnimationResizeToNormal();
    // Does nothing: Escape leaves the strip open.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    Ui::DrawControlSimpleDialog *ui;
    QWidget *owner;
    QPoint dragOffset;
    DrawControlSimpleDialogTool *tool = nullptr;
    QSize collapsedSize;
    QSize normalSize;
    QPropertyAnimation *sizeAnimation = nullptr;
};
