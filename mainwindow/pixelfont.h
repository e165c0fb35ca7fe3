#pragma once
// The window's design sizes are pixel sizes times its scale: a widget's
// font at that pixel size (at least 1), in the given weight.

#include <QFont>
#include <QWidget>

inline void setPixelFont(QWidget *w, float pixels, int weight = QFont::Normal)
{
    QFont f = w->font();
    f.setPixelSize(qMax(1, int(pixels)));
    f.setWeight(weight);
    w->setFont(f);
}
