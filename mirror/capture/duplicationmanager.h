#pragma once
// Desktop duplication: the picture of one screen (or all of them) and the
// pointer painted into it. Backed by the X server: outputs from RandR,
// "a new frame" from damage reports, pixels through shared memory, the
// pointer from XFixes. Used on one thread only.

#include "encoder/core/ChangedRows.h"
#include "platform/screencapture.h"

#include <QList>
#include <QRect>

#include <memory>
#include <vector>

// Result codes of the duplication calls (32-bit, negative on failure).
namespace dupresult {
constexpr int Ok = 0;
constexpr int Fail = int(0x80004005u);          // E_FAIL: no display connection
constexpr int AccessDenied = int(0x80070005u);  // E_ACCESSDENIED
constexpr int Unsupported = int(0x887A0004u);   // DXGI_ERROR_UNSUPPORTED: pixel format we cannot copy
constexpr int NotFound = int(0x887A0002u);      // DXGI_ERROR_NOT_FOUND
constexpr int AccessLost = int(0x887A0026u);    // DXGI_ERROR_ACCESS_LOST: the connection broke
constexpr int WaitTimeout = int(0x887A0027u);   // DXGI_ERROR_WAIT_TIMEOUT: nothing new within the wait
} // namespace dupresult

// Pointer shape types as duplication reports them.
enum PointerShapeType { PointerMonochrome = 1, PointerColor = 2, PointerMaskedColor = 4 };

// The last usable pointer shape and where the pointer is.
struct PointerState {
    // Monochrome: AND mask rows, then XOR mask rows, one bit a pixel, pitch
    // bytes a row. Masked colour: 32-bit pixels, top byte the mask. Colour:
    // 32-bit ARGB with premultiplied alpha (as the X server gives it).
    std::vector<unsigned char> shape;
    int type = 0;
    int width = 0;
    int height = 0;  // monochrome: both masks, so twice the painted height
    int pitch = 0;   // bytes a shape row
    int hotX = 0;
    int hotY = 0;
    // Top-left corner of the shape on the desktop, and visibility.
    int x = 0;
    int y = 0;
    bool visible = false;
};

// One duplicated output.
struct OutputDuplication {
    platform::ScreenOutput output;
    int rotation = 1;    // 1 identity, 2 by 90, 3 by 180, 4 by 270 degrees
    bool dirty = true;   // something was drawn since its last frame; the first acquisition always delivers
};

class DuplicationManager {
public:
    DuplicationManager();
    virtual ~DuplicationManager();
    DuplicationManager(const DuplicationManager &) = delete;
    DuplicationManager &operator=(const DuplicationManager &) = delete;

    // 1 the primary output, 2 the first other output, 3 all; others select nothing.
    void SetOutputSelection(int selection) { m_selection = selection; }
    void SetDrawCursor(bool draw) { m_drawCursor = draw; }
    int outputSelection() const { return m_selection; }
    bool drawCursor() const { return m_drawCursor; }

    // Initialises on first use; the union of the selected outputs (empty
    // when none is selected).
    virtual int GetOutputRect(QRect *rect);
    // Fills frame with the selected outputs; dest gives the frame's size.
    // Waits at most 200 ms an output for something new.
    virtual int GetFrame(unsigned char *frame, const QRect &dest);
    // Waits up to timeoutMs for something new on the selected outputs (or the
    // pointer moving, when it is painted): 1 something, 0 nothing, -1 no
    // damage reports here. The next GetFrame then does not wait again.
    virtual int WaitForChange(int timeoutMs);
    // The rows of frame that the last successful GetFrame changed: the
    // damage reported since the frame before, and where the pointer was and
    // is. Every row when nothing is known (first frame, no damage reports,
    // scaled frames).
    const ChangedRows &changedRows() const { return m_frameRows; }
    // A width x height frame in shared memory for GetFrame, which then reads
    // one whole output into it without a copy; null when there is none. It
    // lives as long as this manager.
    unsigned char *frameBuffer(int width, int height);

    // How many outputs show a part of the desktop (-1 without a display).
    int monitorCount();
    bool isOutputPrimary(int index) const;
    const PointerState *pointer() const { return m_pointer.get(); }

    static constexpr int kAcquireTimeoutMs = 200;
    static constexpr int kMaxPointerSize = 128;

protected:
    int initialise();
    // Kept until the selection or the outputs change: asked several times a frame.
    const QList<int> &selected();
    int acquire(int index);
    // Adds the damage collected in m_damaged to the rows and outputs.
    void markDamaged();
    bool selectedDirty();
    bool pointerMovedSinceFrame();
    void updatePointer(const QRect &outputRect);

    std::unique_ptr<platform::ScreenConnection> m_conn;
    QList<OutputDuplication> m_outputs;
    bool m_initialised = false;
    int m_selection = 0;
    QRect m_lastComposed;
    std::vector<unsigned char> m_composition;
    std::unique_ptr<PointerState> m_pointer;
    bool m_drawCursor = true;
    QPoint m_lastPointerPos{-1000000, -1000000};
    bool m_pointerMoved = false;
    bool m_waited = false;          // WaitForChange did this frame's waiting
    bool m_pointerMovedWaiting = false; // and saw the pointer move
    QList<int> m_selected;
    int m_selectedFor = -1;  // the selection m_selected was made for
    QVector<QRect> m_damaged; // kept so that collecting damage allocates nothing
    ChangedRows m_frameRows;
    ChangedRows m_damageRows;  // desktop rows damaged since the last frame
    bool m_damageKnown = false; // a frame was made since damage is watched
    QRect m_paintedPointer;     // in the last frame
    // Declared after m_conn: released before the connection it belongs to.
    std::unique_ptr<platform::ScreenImage> m_frameImage;
};

// --- Pieces of the frame work, free of any display (tested on their own). ---

// Which outputs a selection takes, by index.
QList<int> selectDuplicationOutputs(const QList<OutputDuplication> &outputs, int selection);

// Copies one output of w x h desktop pixels into dst at (placeX, placeY),
// turning it upright. src rows are srcRowPixels apart, dst rows dstRowPixels.
// Rotation 1 copies rows; 2, 3, 4 move pixel by pixel; anything else copies nothing.
void copyRotatedOutput(unsigned char *dst, int dstRowPixels, int placeX, int placeY, const unsigned char *src,
                       int srcRowPixels, int w, int h, int rotation);

// Paints the pointer with its shape's top-left corner at (x, y) of a
// frameWidth x frameHeight frame, clipped to the frame.
void paintPointerShape(unsigned char *frame, int frameWidth, int frameHeight, const PointerState &pointer, int x,
                       int y);

// Size of the scaled picture: the aspect of the source kept, fitted to the destination.
QSize scaledPictureSize(int srcWidth, int srcHeight, int destWidth, int destHeight);
// Nearest-neighbour scale of src (rows srcWidth * 4) to scaledWidth x scaledHeight at the
// top-left of dst (rows dstStride bytes apart); the rest of dst stays as it was.
void scaleNearest(const unsigned char *src, int srcWidth, int srcHeight, unsigned char *dst, int scaledWidth,
                  int scaledHeight, int dstStride);
