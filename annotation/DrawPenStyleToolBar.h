#pragma once
// DrawPenStyleToolBar: the panel in which the user picks the annotation pen:
// one of three widths (5, 8, 11 px), one of eight colours, and an opacity from
// 0 to 255 shown as a percentage. It keeps the current colour (alpha
// included) and reports every change:
//
//   connect(bar, SIGNAL(draw_style_color(QColor)), overlay, SLOT(setPencilColor(QColor)));
//   connect(bar, SIGNAL(draw_style_width(int)), overlay, SLOT(setPencilWidth(int)));
//
// A colour click uses the opacity of that moment; a slider move re-reports
// the current colour at the new opacity. A frameless stay-on-top tool window
// whose parent is the overlay, placed once above the left end of the board bar
// (penStyleBarPlacement). At start the form shows red and the middle width
// checked while the current colour is blue; the overlay sets red when it opens.
// UI thread only.

#include <QColor>
#include <QWidget>

class QButtonGroup;

namespace Ui {
class DrawPenStyleToolBar;
}

class DrawPenStyleToolBar : public QWidget {
    Q_OBJECT
public:
    explicit DrawPenStyleToolBar(QWidget *parent = nullptr);
    ~DrawPenStyleToolBar() override;

    // Sets the colour (its alpha as given) and reports it; the slider, the
    // label and the checked button stay.
    void setCurrentColor(QColor colour);
    void setCurrentWidth(int width);

    QColor color() const { return currentColor; }
    int width() const { return currentWidth; }

    // The slider's sheet at a screen size.
    static QString sliderSheet(const QSize &screen);

signals:
    void draw_style_color(QColor colour);
    void draw_style_width(int width);

public slots:
    void on_horizontalSlider_valueChanged(int value);

private:
    Ui::DrawPenStyleToolBar *ui;
    QColor currentColor;
    int currentWidth = 8;
    QButtonGroup *colorGroup = nullptr;
    QButtonGroup *widthGroup = nullptr;
    qint16 opacity = 255;
};
