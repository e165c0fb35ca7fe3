#include "preview/desktop_preview_v2.h"

#include "kits/logger.h"

desktop_preview_v2::desktop_preview_v2(QWidget *parent) : QWidget(parent) {}

desktop_preview_v2::~desktop_preview_v2() = default;

void desktop_preview_v2::startPreview(QString, QString, bool)
{
    LOG_WARN() << "desktop_preview_v2::startPreview: showing the receiver's screen is not available in this build";
}

void desktop_preview_v2::setControlEnabled(bool allowed)
{
    m_controlEnabled = allowed;
}

void desktop_preview_v2::setServerRotation(int degrees)
{
    m_rotation = degrees;
}

void desktop_preview_v2::resetServerRotation(int) {}

void desktop_preview_v2::stopPreview()
{
    hide();
}

void desktop_preview_v2::setOwner(QWidget *owner)
{
    m_owner = owner;
}

bool desktop_preview_v2::isPreviewing()
{
    return false;
}

void desktop_preview_v2::closeDrawByServer() {}

void desktop_preview_v2::showNormal()
{
    QWidget::showNormal();
}

HWND desktop_preview_v2::winId()
{
    return HWND(QWidget::winId());
}
