#pragma once
// The plain screen grabber: reads the desktop (or one window) from the X
// server at every Capture and paints the pointer into it.

#include "mirror/capture/IScreenGrabber.h"
#include "mirror/capture/duplicationmanager.h"
#include "platform/screencapture.h"
#include "platform/types.h"

#include <memory>

class desktop_dccapture : public IScreenGrabber {
public:
    // The desktop window grabs the screen (the extended screen when that
    // mode is on and the virtual monitor extends the desktop); any other
    // window grabs that window at the size it has now.
    explicit desktop_dccapture(HWND target);
    ~desktop_dccapture() override;

    const unsigned char *Capture() override;
    unsigned char *GetBuffer() override;
    int GetBufferSize() override;
    void SetDrawCursor(bool draw) override;

    QRect area() const { return QRect(m_originX, m_originY, m_width, m_height); }

private:
    void paintPointer();

    HWND m_target = 0;
    std::unique_ptr<platform::ScreenConnection> m_conn;
    std::unique_ptr<platform::ScreenImage> m_image;
    int m_width = 0;
    int m_height = 0;
    bool m_drawCursor = true;
    bool m_isDesktop = false;
    int m_originX = 0;
    int m_originY = 0;
    platform::PointerImage m_pointer;
    bool m_havePointer = false;
    PointerState m_shape; // kept between frames so that drawing the pointer allocates nothing
};

// Desktop composition cannot be switched here; kept for callers. Returns 0.
int setDwmComposition(bool on);
