#pragma once
// The grabber of a Wayland desktop's screen: the pictures of the desktop's
// screen cast (platform/screencast.h), as the duplication grabber gives
// its own: a frame only when the picture changed (the previous one again
// after up to 200 ms), the changed rows from the stream's damage, read in
// place where the stream's buffer already is a frame, no allocation per
// frame. Its size is the stream's from the start; before the first picture
// Capture gives null, and the screen is redrawn (nothing visible) so that a
// desktop that sends pictures only on change sends the still screen too.
//
// The pointer: with the stream's cursor metadata it is painted into the
// frames while SetDrawCursor is on, as duplication paints the pointer it
// reports; with the pointer in the picture (embedded) the flag changes nothing.

#include "encoder/core/ChangedRows.h"
#include "mirror/capture/IScreenGrabber.h"
#include "mirror/capture/duplicationmanager.h"
#include "platform/screencast.h"

#include <memory>
#include <vector>

class desktop_castcapture : public IScreenGrabber {
public:
    explicit desktop_castcapture(std::shared_ptr<platform::ScreenCastStream> stream);
    ~desktop_castcapture() override;

    const unsigned char *Capture() override;
    unsigned char *GetBuffer() override;
    int GetBufferSize() override;
    void SetDrawCursor(bool draw) override;
    void TakeChangedRows(ChangedRows *rows) override;
    int WaitForChange(int timeoutMs) override;

    // Whether the last frame was the stream's own buffer (no copy).
    bool lastFrameInPlace() const { return m_inPlace; }

    static constexpr int kAcquireTimeoutMs = DuplicationManager::kAcquireTimeoutMs;
    // Before the first picture each try waits this long: the redraw of a
    // still screen is shown and taken away again at this pace.
    static constexpr int kFirstPictureStepMs = 100;

private:
    bool paintsPointer() const;
    // The pointer's rectangle in the frame (empty when none is painted).
    QRect pointerRect() const;
    void readPointer();
    void copyRows(const platform::ScreenCastPicture &picture, const ChangedRows &rows);
    void redrawWhileWaiting();

    std::shared_ptr<platform::ScreenCastStream> m_stream;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_frame; // when the picture cannot be read in place
    bool m_frameValid = false;          // m_frame holds the last picture
    const unsigned char *m_last = nullptr;
    bool m_inPlace = false;
    bool m_hadPicture = false;
    bool m_waited = false;
    bool m_drawCursor = false;
    ChangedRows m_changed;
    ChangedRows m_rows; // the rows one Capture works on
    ChangedRows m_copyRows; // all rows, for a copy that starts afresh
    platform::PictureDamage m_damage;
    platform::ScreenCastPointer m_pointer;
    PointerState m_pointerShape;
    QRect m_paintedPointer; // in the last frame
    std::unique_ptr<platform::DesktopRedraw> m_redraw;
};

// --- Pieces of the frame work, free of any stream (tested on their own). ---

// Copies rows top .. bottom - 1 of a picture of width pixels in order (rows
// srcStride bytes apart) into dst (rows width * 4 apart) as B, G, R, X bytes.
void convertPictureRows(const unsigned char *src, int srcStride, platform::PixelOrder order, unsigned char *dst,
                        int width, int top, int bottom);
// The rows of a height-row frame that the damage names (all when it says so).
void damageRows(const platform::PictureDamage &damage, int height, ChangedRows *rows);
// Whether a picture in that order and stride is already a frame of that width.
bool pictureIsFrame(platform::PixelOrder order, int stride, int width);
