#pragma once
// desktop_preview: the screenshot window for older receivers. This build has only
// its face toward the main window: it never shows a preview, isPreviewing
// answers false and every other call is accepted and ignored.

#include "preview/desktop_preview_control.h"

#include <QWidget>

class desktop_preview : public QWidget, public desktop_preview_control {
    Q_OBJECT
public:
    explicit desktop_preview(QWidget *parent = nullptr);
    ~desktop_preview() override;

    void startPreview(QString receiverIp, QString localIp, bool hideBars) override;
    void setControlEnabled(bool allowed) override;
    void setServerRotation(int degrees) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    void setOwner(QWidget *owner) override;
    bool isPreviewing() override;
    void closeDrawByServer() override;
    void showNormal() override;
    HWND winId() override;

signals:
    void previewStopByServerSignal();

private:
    QWidget *m_owner = nullptr;
    bool m_controlEnabled = true;
    int m_rotation = 0;
};
