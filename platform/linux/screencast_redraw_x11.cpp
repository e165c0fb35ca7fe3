// A redraw of every output that changes no pixel: a fully transparent window
// of one pixel at each output's top-left corner, kept shown while the object
// lives. The compositor draws it as any window, and a screen cast that sends
// frames only after a redraw sends the screen as it is.
#include "platform/screencast.h"

#include "kits/logger.h"
#include "platform/linux/x11util.h"
#include "platform/screencapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace platform {

struct DesktopRedraw::Private {
    Display *dpy = nullptr;
    Colormap colormap = 0;
    std::vector<Window> windows;
};

DesktopRedraw::DesktopRedraw() : d(new Private)
{
    QList<ScreenOutput> outputs;
    {
        ScreenConnection screen;
        if (screen.isOpen())
            outputs = screen.outputs();
    }
    d->dpy = x11::openDisplay();
    if (!d->dpy)
        return;
    x11::ErrorTrap trap(d->dpy);
    const int screen = DefaultScreen(d->dpy);
    XVisualInfo visual{};
    // An alpha channel, so that the pixel shows nothing.
    if (!XMatchVisualInfo(d->dpy, screen, 32, TrueColor, &visual)) {
        LOG_DEBUG() << "desktop redraw: the X server has no visual with alpha";
        return;
    }
    const Window root = RootWindow(d->dpy, screen);
    d->colormap = XCreateColormap(d->dpy, root, visual.visual, AllocNone);
    if (outputs.isEmpty())
        outputs.append(ScreenOutput{QString(), QRect(0, 0, 1, 1), true, 0});
    for (const ScreenOutput &output : outputs) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0; // transparent black
        attrs.border_pixel = 0;
        attrs.colormap = d->colormap;
        const Window w = XCreateWindow(d->dpy, root, output.rect.x(), output.rect.y(), 1, 1, 0, 32, InputOutput,
                                       visual.visual,
                                       CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attrs);
        // Clicks go through it.
        XShapeCombineRectangles(d->dpy, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XMapWindow(d->dpy, w);
        d->windows.push_back(w);
    }
    XSync(d->dpy, False);
    if (trap.failed()) {
        LOG_DEBUG() << "desktop redraw: the X server refused the window";
    }
}

DesktopRedraw::~DesktopRedraw()
{
    if (!d->dpy)
        return;
    for (Window w : d->windows)
        XDestroyWindow(d->dpy, w);
    if (d->colormap)
        XFreeColormap(d->dpy, d->colormap);
    XSync(d->dpy, False);
    x11::closeDisplay(d->dpy);
}

bool DesktopRedraw::isShown() const { return !d->windows.empty(); }

} // namespace platform
