#pragma once
// A capture back end. Frames: 32-bit pixels (B, G, R, X in memory), rows
// top-down, each row exactly width * 4 bytes.

#include "encoder/core/ChangedRows.h"

class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;
    // Grabs one frame into the grabber's buffer; null means no frame this time.
    // The pointer stays valid until the next Capture, a size change or destruction.
    virtual const unsigned char *Capture() = 0;
    virtual unsigned char *GetBuffer() = 0;
    // width * height * 4
    virtual int GetBufferSize() = 0;
    virtual void SetDrawCursor(bool draw) = 0;
    // The rows of the buffer that changed since the last call (every row
    // when the grabber cannot tell).
    virtual void TakeChangedRows(ChangedRows *rows) { rows->setAll(); }
    // Waits up to timeoutMs for the screen to change (something drawn, or
    // the pointer moved while it is painted): 1 changed, 0 nothing within
    // the time, -1 this grabber cannot tell. After 0 or 1 the next Capture
    // does not wait again: it delivers the change, or the previous picture.
    virtual int WaitForChange(int timeoutMs)
    {
        (void)timeoutMs;
        return -1;
    }
};
