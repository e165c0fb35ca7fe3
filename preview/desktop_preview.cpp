#include "preview/desktop_preview.h"

#include "kits/logger.h"

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent) {}

desktop_preview::~desktop_preview() = default;

void desktop_preview::startPreview(QString, QString, bool)
{
    LOG_WARN() << "desktop_preview::startPreview: showing the receiver's screen is not available in this build";
}

void desktop_preview::setControlEnabled(bool allowed)
{
    m_controlEnabled = allowed;
}

void desktop_preview::setServerRotation(int degrees)
{
    m_rotation = degrees;
}

void desktop_preview::resetServerRotation(int) {}

void desktop_preview::stopPreview()
{
    hide();
}

void desktop_preview::setOwner(QWidget *owner)
{
    m_owner = owner;
}

bool desktop_preview::isPreviewing()
{
    return false;
}

void desktop_preview::closeDrawByServer() {}

void desktop_preview::showNormal()
{
    QWidget::showNormal();
}

HWND desktop_preview::winId()
{
    return HWND(QWidget::winId());
}
