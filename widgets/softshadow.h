#pragma once

#include <QRect>

class QPainter;

// The frameless windows' drop shadow: `band` one-pixel rings around `panel`,
// fading from the panel's edge outwards.
void paintSoftShadow(QPainter &painter, const QRect &panel, int band = 10);
