#pragma once
// The duplication grabber: whole screens through DuplicationManager, with
// the plain grabber as a permanent fallback when duplication cannot copy
// the screen's pixel format.

#include "mirror/capture/IScreenGrabber.h"
#include "platform/types.h"

#include <functional>
#include <memory>
#include <vector>

class DuplicationManager;
class desktop_dccapture;

class desktop_dxgicapture : public IScreenGrabber {
public:
    // The window is not used: the primary screen is grabbed, or the
    // extended screen when that mode is on and the virtual monitor extends
    // the desktop.
    explicit desktop_dxgicapture(HWND window);
    ~desktop_dxgicapture() override;

    // Null for the first good frame, after a failure (the manager is then
    // rebuilt) and when the size check fails; the previous picture again
    // when nothing new arrived in time.
    const unsigned char *Capture() override;
    unsigned char *GetBuffer() override;
    // Size of the duplication frame, also while the fallback grabs.
    int GetBufferSize() override;
    void SetDrawCursor(bool draw) override;
    void TakeChangedRows(ChangedRows *rows) override;
    // Damage reports of the duplicated screen; -1 on the plain fallback.
    int WaitForChange(int timeoutMs) override;

    int outputChoice() const { return m_outputChoice; }
    bool usesFallback() const { return m_fallback != nullptr; }

private:
    void reset(int outputChoice);
    // The frame of m_width x m_height: the manager's shared memory when it
    // has some, else m_frame.
    unsigned char *frame();

    std::unique_ptr<DuplicationManager> m_manager;
    std::vector<unsigned char> m_frame;
    unsigned char *m_framePtr = nullptr;
    ChangedRows m_changed; // since the last TakeChangedRows
    int m_outputChoice = 1;
    int m_width = 0;
    int m_height = 0;
    bool m_firstFrame = true;
    std::unique_ptr<desktop_dccapture> m_fallback;
    bool m_drawCursor = false;
};

// Makes the managers the grabbers create (tests script them); an empty
// function restores the X-backed one.
void setDuplicationManagerFactory(std::function<DuplicationManager *()> factory);

// Process-wide: duplication gave an empty picture; the loop stops choosing
// the duplication grabber until the process ends.
bool desktopDuplicationFailed();
void setDesktopDuplicationFailed();
