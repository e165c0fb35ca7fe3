#pragma once
// The volume popup of the connected page: a vertical slider (0 to 100) over
// the value in digits. The main window creates it once, scales it, positions
// the slider at the stored volume and shows it above the volume button.
//
//   auto *voice = new widget_voice(page);
//   voice->setScale(scale); voice->hide(); voice->setSliderPosition(readVolumeSetting());
//   connect(voice, &widget_voice::sliderMoved, main, &VimblyClientMain::dealVolume);
//
// As a popup it closes itself when the user clicks elsewhere.

#include <QWidget>

namespace Ui {
class widget_voice;
}
class MySlider;

class widget_voice : public QWidget {
    Q_OBJECT
public:
    explicit widget_voice(QWidget *parent = nullptr);
    ~widget_voice() override;

    // Label font 14 x factor; above 1 also the size 56 x 180 and the handle, times factor.
    void setScale(float factor);
    // Moves the slider (its value follows, which runs dealSliderMove).
    void setSliderPosition(int position);

    // The slider sheet setScale builds for a handle of h pixels.
    static QString sliderSheet(int h);
    MySlider *slider() const;
    QString valueText() const;

signals:
    void sliderMoved(int value);

public slots:
    void dealSliderMove(int value);

private:
    Ui::widget_voice *ui;
};
