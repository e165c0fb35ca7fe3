#pragma once
// The local control API's preview window: the live receiver-screen window
// (desktop_preview_v2) behind the API's ApiPreviewWindow face, which the
// controller makes for itself. UI thread only.

#include "localapi/ApiPreview.h"

class desktop_preview_v2;

class ApiPreviewV2 : public ApiPreviewWindow {
public:
    // Builds the window without a parent and applies the title and icon the
    // API was given before.
    ApiPreviewV2();
    ~ApiPreviewV2() override;

    void startPreview(QString receiverIp, QString localIp, bool hideBars) override;
    void resetServerRotation(int rotation) override;
    void stopPreview() override;
    bool isPreviewing() override;
    void applyTitle(const QString &title) override;
    void applyIconFile(const QString &path) override;

    desktop_preview_v2 *window() const { return m_window; }

private:
    desktop_preview_v2 *m_window;
};
