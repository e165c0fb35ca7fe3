#pragma once
// DrawDesktopToolBar: the floating ball's own popup bar, laid out like the
// board bar, with buttons to open the overlay (draw_btn), save the screen
// (save_btn) and close the popup (close_btn); clear_btn, pushButton and
// pushButton_2 do nothing. The ball makes it without a parent (a top-level
// tool window), connects its three signals, hides it and passes every new pen
// colour on; only showAt() shows it, and the program never calls that, so the
// user does not see it. Its place and pen picture are kept current anyway.
// UI thread only.

#include <QColor>
#include <QWidget>

namespace Ui {
class DrawDesktopToolBar;
}

class DrawDesktopToolBar : public QWidget {
    Q_OBJECT
public:
    explicit DrawDesktopToolBar(QWidget *parent = nullptr);
    ~DrawDesktopToolBar() override;

    // draw_btn shows the colour's pen picture (without hover picture); a
    // colour outside the palette changes nothing.
    void updatePenColorButton(QColor colour);
    // Moves to the point when one is given, then shows the popup.
    void showAt(QPoint *point);

signals:
    void signal_desktop_open_draw();
    void signal_desktop_close();
    void signal_desktop_save();

public slots:
    void on_draw_btn_clicked();
    void on_close_btn_clicked();
    void on_save_btn_clicked();
    void on_desktop_resize(int screen);

private:
    Ui::DrawDesktopToolBar *ui;
};
