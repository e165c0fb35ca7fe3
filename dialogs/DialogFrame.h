#pragma once
// The frame every framed dialog of this folder shares: a borderless window that
// stays on top over a translucent background, a white body painted 10 pixels in
// from each edge with a soft shadow of ten fading outlines in that margin, and
// a size taken from the primary screen's longer side so that a dialog looks the
// same, only larger, on a high-resolution screen. Each dialog stays a plain
// QDialog and calls these routines itself:
//
//   // constructor, after setupUi:
//   dialogframe::setFlags(this, dialogframe::Variant::Tool);
//   const float s = dialogframe::resizeToScreen(this, dialogframe::kReconnect);
//   dialogframe::setFontPixels(ui->label_request_msg, s, 16);
//   // paintEvent:
//   dialogframe::paint(this);
//
// The size is taken once, at construction: a later change of screen does not
// resize a dialog that exists. Dialogs do not place themselves; whoever opens
// one moves it first.

#include <QSize>
#include <Qt>

class QDialog;
class QWidget;

namespace dialogframe {

// The band around the body that holds the shadow; every form keeps its
// contents this far from each edge.
const int kShadowBand = 10;

// A dialog's design: its content width m grows with factor x the screen's
// longer side but never below m; h is the content height at width m.
struct Design {
    double factor;
    int minWidth;
    int height;
    // The key-chord dialog tests one factor and sizes with another; 0 = factor.
    double testFactor = 0.0;
};

const Design kPassword{0.156, 300, 200};
const Design kPublic{0.182, 350, 200};
const Design kLoading{0.156, 300, 200};
const Design kReconnect{0.182, 350, 200};
const Design kChangeName{0.156, 300, 320};
const Design kAbout{0.197, 380, 410};
const Design kSaveFile{0.177, 340, 234};
const Design kShortcut{0.18, 350, 410};
const Design kGetShortcut{0.13, 294, 177, 0.15};
const Design kCheckPort{0.182, 350, 200};
const Design kInstallDriver{0.182, 350, 200};

struct Geometry {
    int contentWidth = 0; // a
    QSize size;           // the window, shadow band included
    float scale = 1.0f;   // a / m: the factor of every font
};

// The geometry of a dialog for a screen whose longer side is longerSide.
Geometry geometryFor(int longerSide, const Design &design);

enum class Variant {
    Plain, // a top-level window with a task-bar entry
    Tool,  // the same hints as a tool window, without one
};

Qt::WindowFlags windowFlags(Variant variant);

// Replaces the dialog's window flags and makes its background translucent.
void setFlags(QDialog *dialog, Variant variant);

// Resizes the dialog for the primary screen; returns the font scale.
float resizeToScreen(QDialog *dialog, const Design &design);

// Gives the widget a copy of its font at trunc(scale x designPixels) pixels,
// normal weight.
void setFontPixels(QWidget *widget, float scale, int designPixels);

// Paints the white body and its shadow over the whole widget.
void paint(QWidget *widget);

} // namespace dialogframe
