#pragma once
// The grabber on the virtual monitor: each Capture waits for the next
// image the virtual display driver hands out and copies it into the frame.
// It paints no pointer.

#include "mirror/capture/IScreenGrabber.h"
#include "mirror/virtual/virtualmonitor.h"

#include <vector>

class desktop_excapture : public IScreenGrabber {
public:
    // The frame has the virtual monitor's size at construction; a later
    // mode change takes a new grabber. The device stays alive while the
    // grabber lives.
    explicit desktop_excapture(MonitorDevice *device);
    ~desktop_excapture() override;

    // Blocks until the next image; null on a failed or cancelled wait.
    const unsigned char *Capture() override;
    unsigned char *GetBuffer() override;
    int GetBufferSize() override;
    void SetDrawCursor(bool draw) override;

private:
    MonitorDevice *m_device = nullptr;
    std::vector<unsigned char> m_frame;
    int m_width = 0;
    int m_height = 0;
    bool m_drawCursor = false;
};
