#pragma once
// VSlider: a slider that styles its horizontal groove, filled part and handle
// for the screen (sizes 6, 3 and 13 reference pixels, accent #dc4b29) and that
// reports where it was clicked instead of moving:
//
//   auto *s = new VSlider(parent);
//   s->setOrientation(Qt::Horizontal);   // built vertical, as QSlider(parent) is
//   s->applyStyleSheet();                // the sheet is built at construction, applied here
//   connect(s, &VSlider::jumpClicked, s, &QSlider::setValue);   // the caller decides
//
// A press never starts a drag or a page step; a left press emits jumpClicked
// with the value under the press, the slider's value does not change by itself.
// Each build appends the rules again (the later copies take effect).

#include <QSlider>
#include <QStringList>

class VSlider : public QSlider {
    Q_OBJECT
public:
    explicit VSlider(QWidget *parent = nullptr);
    ~VSlider() override;

    // Appends the three sized rules to the sheet text.
    void buildStyleSheet();
    // Builds, then sets the sheet text as the slider's sheet.
    void applyStyleSheet();
    // The accent as hexadecimal digits without "#"; used by the next build.
    void setAccentColor(QString hexDigits);

signals:
    // The value under a left press: minimum + (maximum - minimum) * x / width.
    void jumpClicked(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString sheetText;
    QStringList spareList;
    QString accentColour;
    QString grooveTemplate;
    QString subPageTemplate;
    QString handleTemplate;
};
