/*
 * Forwards the API's preview calls to a single desktop_preview_v2 window, which it owns from
 * construction to destruction.
 */
#include "localapi/apipreview_v2.h"

#include "preview/desktop_preview_v2.h"

#include <QIcon>

ApiPreviewV2::ApiPreviewV2() : m_window(new desktop_preview_v2(nullptr))
{
    // An empty stored title or icon path counts as not given, so the window keeps what it already
    // has. The window exists by now, made in the initializer list, so applyTitle may use it.
    if (!tvMirrorTitle().isEmpty())
        applyTitle(tvMirrorTitle());
    if (!tvMirrorIcon().isEmpty())
        applyIconFile(tvMirrorIcon());
}

// The window is a top-level widget: deleting it ends its channel and video.
ApiPreviewV2::~ApiPreviewV2() { delete m_window; }

void ApiPreviewV2::startPreview(QString receiverIp, QString localIp, bool hideBars)
{
    m_window->startPreview(receiverIp, localIp, hideBars);
}

void ApiPreviewV2::resetServerRotation(int rotation) { m_window->resetServerRotation(rotation); }

void ApiPreviewV2::stopPreview() { m_window->stopPreview(); }

bool ApiPreviewV2::isPreviewing() { return m_window->isPreviewing(); }

void ApiPreviewV2::applyTitle(const QString &title) { m_window->setWindowTitle(title); }

void ApiPreviewV2::applyIconFile(const QString &path) { m_window->setWindowIcon(QIcon(path)); }
