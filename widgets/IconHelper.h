#pragma once
// IconHelper: puts one glyph of the compiled-in icon font (Font Awesome 4.7,
// ":/res/fontawesome-webfont.ttf") on a label or a push button. Glyph codes are
// those of the font's character map, e.g. QChar(0xf011) for the power sign:
//
//   IconHelper icons(nullptr);
//   icons.setButtonIcon(button, QChar(0xf011), 14);
//
// Its parent is always the application object. The point size of the last
// call stays in the font until the next call.

#include <QFont>
#include <QObject>

class QLabel;
class QPushButton;

class IconHelper : public QObject {
public:
    explicit IconHelper(QObject *unused = nullptr);
    ~IconHelper() override;

    void setLabelIcon(QLabel *label, QChar glyph, int pointSize);
    void setButtonIcon(QPushButton *button, QChar glyph, int pointSize);

    QFont font() const { return iconFont; }

private:
    QFont iconFont;
};
