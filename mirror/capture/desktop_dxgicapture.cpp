/*
 * Turns the duplication manager's results into pictures for the capture loop. Each Capture asks
 * for the output size, has frame() pick the memory, fetches into it, and maps the result code to
 * the new picture, the previous one, null after a rebuild, or the plain grabber. Changed rows pile
 * up in m_changed over several captures until TakeChangedRows empties it, and a rebuild or a new
 * size marks all rows because the reader's copy no longer matches. The factory and the failure
 * flag belong to the process, so a mutex and an atomic guard them.
 */
#include "mirror/capture/desktop_dxgicapture.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/capture/desktop_dccapture.h"
#include "mirror/capture/duplicationmanager.h"
#include "platform/displaygeometry.h"

#include <QMutex>

#include <atomic>

namespace {

QMutex gFactoryMutex;
std::function<DuplicationManager *()> gFactory;
std::atomic<bool> gDuplicationFailed{false};

// The caller owns the manager. The lock is held while the factory runs, so a factory must not call
// setDuplicationManagerFactory.
DuplicationManager *makeManager()
{
    QMutexLocker lock(&gFactoryMutex);
    return gFactory ? gFactory() : new DuplicationManager;
}

} // namespace

void setDuplicationManagerFactory(std::function<DuplicationManager *()> factory)
{
    QMutexLocker lock(&gFactoryMutex);
    gFactory = std::move(factory);
}

bool desktopDuplicationFailed() { return gDuplicationFailed.load(); }
void setDesktopDuplicationFailed() { gDuplicationFailed.store(true); }

desktop_dxgicapture::desktop_dxgicapture(HWND window)
{
    Q_UNUSED(window);
    // Choice 2 selects the first output that is not primary, 1 the primary one. It is made once;
    // later resets reuse it.
    if (readExtendScreenEnable() != 0 && !isVirtualMonitorPrimaryOrAbsent()) {
        LOG_DEBUG() << "Capture extend screen";
        m_outputChoice = 2;
    } else {
        LOG_DEBUG() << "Capture major screen";
        m_outputChoice = 1;
    }
    m_firstFrame = true;
    reset(m_outputChoice);
}

desktop_dxgicapture::~desktop_dxgicapture() = default;

void desktop_dxgicapture::reset(int outputChoice)
{
    // The buffer may be the old manager's.
    m_framePtr = nullptr;
    m_changed.setAll();
    m_fallback.reset();
    // The old manager goes before the new one is made, so the two never exist side by side. The
    // new one knows neither the selection nor the pointer setting, so both are handed over again.
    m_manager.reset();
    m_manager.reset(makeManager());
    m_manager->SetOutputSelection(outputChoice);
    m_manager->SetDrawCursor(m_drawCursor);
}

unsigned char *desktop_dxgicapture::frame()
{
    // Resolved on demand, after a reset or a new size has cleared m_framePtr.
    if (!m_framePtr && m_width > 0 && m_height > 0) {
        m_framePtr = m_manager ? m_manager->frameBuffer(m_width, m_height) : nullptr;
        if (m_framePtr) {
            // Assigning an empty vector gives its storage back, which clear() would not.
            m_frame = std::vector<unsigned char>();
        } else {
            m_frame.assign(size_t(m_width) * size_t(m_height) * 4, 0);
            m_framePtr = m_frame.data();
        }
    }
    return m_framePtr;
}

const unsigned char *desktop_dxgicapture::Capture()
{
    if (m_fallback) {
        m_changed.setAll();
        return m_fallback->Capture();
    }

    QRect rect;
    bool sizeOk = true;
    int r = m_manager->GetOutputRect(&rect);
    if (r != dupresult::Ok) {
        LOG_DEBUG().nospace() << r << " GetOutputRect...failed " << 48;
        sizeOk = false;
    } else if (rect.width() == 0 || rect.height() == 0) {
        sizeOk = false;
    } else if (rect.width() != m_width || rect.height() != m_height) {
        m_width = rect.width();
        m_height = rect.height();
        LOG_DEBUG().nospace() << "Capture " << m_width << " x " << m_height;
        m_framePtr = nullptr;
        m_changed.setAll();
    }
    if (!sizeOk || m_manager->GetOutputRect(&rect) != dupresult::Ok) {
        // An empty rectangle, as when no output matches the choice, also ends here; the new
        // manager lists the outputs afresh.
        reset(m_outputChoice);
        return nullptr;
    }

    r = m_manager->GetFrame(frame(), rect);
    if (r >= 0) {
        // Added before the first-frame test, so the rows of the frame that is held back still
        // reach the reader.
        m_changed.add(m_manager->changedRows());
        if (m_firstFrame) {
            m_firstFrame = false;
            return nullptr;
        }
        return frame();
    }
    if (r == dupresult::WaitTimeout || r == dupresult::AccessDenied)
        return frame();
    if (r == dupresult::Unsupported) {
        m_changed.setAll();
        if (!m_fallback) {
            // From now on Capture returns at its top, so the manager is not asked for frames
            // again.
            m_fallback.reset(new desktop_dccapture(platform::desktopWindow()));
            m_fallback->SetDrawCursor(m_drawCursor);
        }
        return m_fallback->Capture();
    }
    reset(m_outputChoice);
    return nullptr;
}

unsigned char *desktop_dxgicapture::GetBuffer()
{
    return frame();
}

void desktop_dxgicapture::TakeChangedRows(ChangedRows *rows)
{
    *rows = m_changed;
    m_changed.clear();
}

int desktop_dxgicapture::WaitForChange(int timeoutMs)
{
    if (m_fallback || !m_manager)
        return -1;
    return m_manager->WaitForChange(timeoutMs);
}

int desktop_dxgicapture::GetBufferSize()
{
    return m_width * m_height * 4;
}

void desktop_dxgicapture::SetDrawCursor(bool draw)
{
    m_drawCursor = draw;
    if (m_manager)
        m_manager->SetDrawCursor(draw);
}
