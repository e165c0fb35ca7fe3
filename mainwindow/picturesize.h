#pragma once
// Picture buttons and labels draw their picture as a border image, which
// stretches to whatever size the layout hands out; their stretch-factor rows
// do not keep a picture's aspect. Each is therefore fixed at its design size
// (pixels of the 860-pixel panel) times the window's scale.
//
//   fixPictureSizes(this, {{"btn_enter", 30, 30}}, scale);

#include <initializer_list>

class QWidget;

struct PictureSize {
    const char *name; // object name of a child of the form
    int width;        // design pixels
    int height;
};

void fixPictureSizes(QWidget *form, std::initializer_list<PictureSize> sizes, float scale);
