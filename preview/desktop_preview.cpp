#include "preview/desktop_preview.h"

#include "ui_desktop_preview.h"

#include "kits/logger.h"
#include "platform/windowstate.h"
#include "preview/ImageLoader.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/previewsidebar.h"
#include "preview/screenshotimage.h"

#include <QPixmap>
#include <QPushButton>
#include <QTimer>

desktop_preview::desktop_preview(QWidget *parent) : PreviewWindowBase(parent), ui(new Ui::desktop_preview)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    addCommonParts(ui->imageLabel);
    showNormalWindow();
}

desktop_preview::~desktop_preview()
{
    // No worker thread is left running behind a window that is gone.
    stopLoader();
    closeChannel();
    delete ui;
}

QLabel *desktop_preview::imageLabel() const { return ui->imageLabel; }

// ---- the preview control interface

void desktop_preview::startPreview(QString receiverIp, QString localIp, bool)
{
    if (!m_loader) {
        m_loader = new ImageLoader(receiverIp);
        const int generation = ++m_loaderGeneration;
        connect(m_loader, &ImageLoader::imageLoadSuccess, this, [this, generation](QByteArray picture) {
            if (m_loader && generation == m_loaderGeneration)
                showImage(picture);
        });
        connect(m_loader, &ImageLoader::imageLoadFailed, this, [] {});
        m_loader->startWork();
    }
    if (!m_channel)
        openChannel(receiverIp);
    showStarted(receiverIp, localIp);
    // The bars stay offered even when asked to hide them.
    m_sideBar->arrow()->show();
    LOG_DEBUG() << "desktop_preview::startPreview";
}

void desktop_preview::resetServerRotation(int degrees)
{
    LOG_DEBUG() << "desktop_preview::resetServerRotation" << " rotation " << degrees;
    setServerRotation(degrees);
    showNormalWindow();
    QTimer::singleShot(kRotationResizeAgainMs, this, &desktop_preview::showNormalWindow);
}

void desktop_preview::stopPreview()
{
    stopLoader();
    closeChannel();
    m_sideBar->toolbar()->setDrawChecked(PreviewMenuDrawOff);
    hide();
    ui->imageLabel->setText(tr("Loading..."));
    LOG_DEBUG() << "desktop_preview::stopPreview";
}

bool desktop_preview::isPreviewing() { return m_loader != nullptr; }

// ---- the fetcher

void desktop_preview::stopLoader()
{
    if (!m_loader)
        return;
    m_loader->stopWork();
    delete m_loader;
    m_loader = nullptr;
}

// ---- pictures

bool desktop_preview::showImage(QByteArray picture)
{
    const QImage decoded = screenshot::decode(picture);
    if (decoded.isNull())
        return false;
    ui->imageLabel->setPixmap(QPixmap::fromImage(screenshot::fitToWindow(decoded, m_pictureSize)));
    return true;
}

// ---- sizes

void desktop_preview::showNormalWindow() { m_pictureSize = placeNormally(); }

void desktop_preview::toggleFullscreen()
{
    if (m_fullscreen) {
        m_fullscreen = false;
        QWidget::showNormal();
        QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    } else {
        m_fullscreen = true;
        // A window manager sizes a full-screen window and keeps a stay-on-top
        // one above the rest; where none runs, nothing does either. (Placed
        // first: placing a window takes the toolkit's full-screen state away.)
        if (!platform::windowManagerRunning()) {
            setGeometry(primaryScreenGeometry());
            raise();
        }
        showFullScreen();
    }
    updateResizeButton();
}
