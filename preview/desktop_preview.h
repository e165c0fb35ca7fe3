#pragma once
// desktop_preview: the screenshot window, which shows the screen of a
// receiver without the second-generation preview as still pictures. The
// fetcher (ImageLoader) asks the receiver for them over UDP, about five a
// second at most; each whole one replaces the last. The receiver is never
// asked to start or stop anything: "Loading..." stays until the first
// picture, and comes back at every stop. Clicks, drags, keys, typed text,
// the toolbar and drawings go back through a command channel on the
// receiver's text port, as in the live window (PreviewWindowBase).
//
// Pictures are decoded by screenshotimage.h (JPEG and PNG only, size-capped);
// bytes that do not decode leave the picture shown as it is.
//
// Full screen is the toolkit's full-screen state, which a window manager
// carries out; where none runs, the window is also given the whole primary
// screen and raised above the others.
// All on the UI thread.

#include "preview/previewwindowbase.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class ImageLoader;
class QLabel;

namespace Ui {
class desktop_preview;
}

class desktop_preview : public PreviewWindowBase {
    Q_OBJECT
public:
    static constexpr int kRotationResizeAgainMs = 1000;

    explicit desktop_preview(QWidget *parent = nullptr);
    ~desktop_preview() override;

    void startPreview(QString receiverIp, QString localIp, bool hideBars) override;
    void resetServerRotation(int degrees) override;
    void stopPreview() override;
    bool isPreviewing() override;

    // Shows one picture the fetcher delivered; returns whether it was shown.
    bool showImage(QByteArray picture);

    // The parts, for tests.
    QLabel *imageLabel() const;
    QSize pictureSize() const { return m_pictureSize; }

signals:
    // Kept for the main window's wiring; a screenshot preview is never ended
    // by the receiver, so it is never emitted.
    void previewStopByServerSignal();

public slots:
    void toggleFullscreen() override;
    void showNormalWindow() override;

private:
    void stopLoader();

    Ui::desktop_preview *ui;
    ImageLoader *m_loader = nullptr;
    int m_loaderGeneration = 0; // pictures of a fetcher already stopped are not shown
    QSize m_pictureSize{-1, -1};
};
