#pragma once
// DrawBoardToolBar: the overlay's main bar, six picture buttons near the
// bottom right corner of the screen: pen style (btn_open), eraser
// (btn_clear), undo (btn_last), redo (btn_next), save (btn_save) and close
// (btn_close). It decides nothing: each click unchecks the other buttons and
// reports a signal, which the overlay turns into actions. The overlay tells
// it back which pen picture to show, whether undo and redo light up, and when
// the close button gets its hover picture again.
//
// A child of the overlay, made once and kept; UI thread only. The overlay
// connects by name, with these exact signatures:
//
//   connect(bar, SIGNAL(signal_btn_open_clicked(bool)), overlay, SLOT(PenStyleIsHidden(bool)));
//   connect(bar, SIGNAL(signal_btn_close_clicked(bool)), overlay, SLOT(LocalDrawClose(bool)));
//
// It sits at boardBarAtConstruction() and, after a desktop resize, at
// boardBarAfterResize() (annotationgeometry.h).

#include <QColor>
#include <QWidget>

namespace Ui {
class DrawBoardToolBar;
}

class DrawBoardToolBar : public QWidget {
    Q_OBJECT
public:
    explicit DrawBoardToolBar(QWidget *parent = nullptr);
    ~DrawBoardToolBar() override;

    // The pen picture of the palette colour (red, green and blue; alpha not
    // compared); a colour outside the palette leaves the picture as it is.
    void updatePenColorButton(QColor colour);
    // btn_close with its hover picture again.
    void resetCloseButton();
    // btn_last and btn_next without or with their hover highlight.
    void setLastButtonIdle();
    void setLastButtonActive();
    void setNextButtonIdle();
    void setNextButtonActive();

signals:
    void signal_btn_close_clicked(bool checked);
    void signal_btn_open_clicked(bool checked);
    void signal_btn_save_clicked();
    void signal_btn_clear_clicked();
    void signal_btn_last_clicked();
    void signal_btn_next_clicked();

public slots:
    void on_btn_close_clicked(bool checked);
    void on_btn_clear_clicked();
    void on_btn_save_clicked();
    void on_btn_last_clicked();
    void on_btn_open_clicked(bool checked);
    void on_btn_next_clicked();
    // btn_last, btn_next and btn_clear not checkable / checkable.
    void eraserAndLastAndNextClose();
    void eraserAndLastAndNextOpen();
    void on_desktop_resize(int screen);

private:
    // Unchecks every button but the one clicked.
    void uncheckOthers(QObject *clicked);

    Ui::DrawBoardToolBar *ui;
};
