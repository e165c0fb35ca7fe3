#pragma once
// The grabber of one application window: its own content, read from its
// redirected picture (platform/windowcontent.h) also while other windows
// cover it. The size is fixed at construction; the capture loop rebuilds
// the grabber when it changes.

#include "mirror/capture/IScreenGrabber.h"
#include "platform/types.h"

#include <vector>

typedef struct _XDisplay Display;

class desktop_pwcapture : public IScreenGrabber {
public:
    explicit desktop_pwcapture(HWND window);
    ~desktop_pwcapture() override;
    desktop_pwcapture(const desktop_pwcapture &) = delete;
    desktop_pwcapture &operator=(const desktop_pwcapture &) = delete;

    // Null when the window is gone, unmapped or of another pixel format.
    const unsigned char *Capture() override;
    unsigned char *GetBuffer() override;
    int GetBufferSize() override;
    // Stored only: window frames never carry the pointer.
    void SetDrawCursor(bool draw) override;

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    HWND m_window = 0;
    Display *m_dpy = nullptr;
    bool m_redirected = false;
    std::vector<unsigned char> m_buffer;
    int m_width = 0;
    int m_height = 0;
    bool m_drawCursor = false;
};
