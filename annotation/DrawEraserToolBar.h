#pragma once
// DrawEraserToolBar: two picture buttons just above the board bar's eraser
// button. btn_eraser_clean switches erasing by mouse on and off (its checked
// state mirrors it); btn_eraser_clear wipes the whole drawing. It only
// reports; the overlay connects
//
//   connect(bar, SIGNAL(signal_draw_clear()), canvas, SLOT(clearImage()));
//   connect(bar, SIGNAL(signal_draw_clean(bool)), canvas, SLOT(SetCanEraserByMouse(bool)));
//
// calls on_btn_eraser_clean_clicked(true) when it opens the bar (erasing on,
// button checked) and resetEraserButton() when erasing ends elsewhere.
// A child of the overlay, placed once at eraserBarPlacement() (it does not
// follow later screen changes); UI thread only.

#include <QWidget>

namespace Ui {
class DrawEraserToolBar;
}

class DrawEraserToolBar : public QWidget {
    Q_OBJECT
public:
    explicit DrawEraserToolBar(QWidget *parent = nullptr);
    ~DrawEraserToolBar() override;

    // Unchecks btn_eraser_clean without a signal.
    void resetEraserButton();

signals:
    void signal_draw_clear();
    void signal_draw_clean(bool on);

public slots:
    // Emits signal_draw_clean(on), then checks the button as on says.
    void on_btn_eraser_clean_clicked(bool on);
    void on_btn_eraser_clear_clicked();

private:
    Ui::DrawEraserToolBar *ui;
};
