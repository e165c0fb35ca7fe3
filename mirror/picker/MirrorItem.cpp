/*
 * Shows one window as a tile and keeps a live picture of it floating above the static preview. The
 * one-second timer and the tile's moves both lead to updateThumbnail, which asks the picker's
 * WindowPictures for a picture as large as m_destination; the answer arrives through a queued
 * signal in showThumbnail, which puts it on a label belonging to the picker. m_ticket joins the
 * two halves: while it is non-zero no second request goes out, and an answer with another ticket
 * is dropped. Until moveEvent has worked out a destination, nothing is requested.
 */
#include "mirror/picker/MirrorItem.h"

#include "kits/logger.h"
#include "mirror/picker/StartMirror.h"
#include "mirror/picker/windowpictures.h"
#include "platform/windowlist.h"
#include "platform/windowstate.h"
#include "ui_MirrorItem.h"
#include "widgets/StyleAdapter.h"
#include "widgets/VLabel.h"
#include "widgets/screenfactor.h"

#include <QListWidget>
#include <QMoveEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

namespace {
double sxFactor() { return double(horizontalScreenFactor()); }
double syFactor() { return double(verticalScreenFactor()); }

bool windowShown(HWND window)
{
    // Minimised (iconic or hidden state) or unmapped windows have no live picture.
    return platform::isWindowShown(window);
}
} // namespace

MirrorItem::MirrorItem(WindowInfo info, QWidget *thumbnailHost, QWidget *parent)
    : QWidget(parent), m_info(std::move(info)), ui(new Ui::MirrorItem), m_thumbnailHost(thumbnailHost)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    const double sx = sxFactor(), sy = syFactor();
    StyleAdapter::instance()->scaleLabels(this, float(sx));
    resize(int(width() * sx), int(height() * sy));

    ui->label_win_title->setTextFormat(Qt::PlainText);
    ui->label_win_title->setText(shortTitle(m_info.title));
    ui->widget_background->setStyleSheet(QStringLiteral("background: transparent;"));

    m_iconLabel = new VLabel(this);
    m_iconLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    const QSize iconSize(int(22 * sx), int(22 * sy));
    m_iconLabel->resize(iconSize);
    m_iconLabel->move(0, 0);
    if (!m_info.icon.isNull())
        m_iconLabel->setPixmap(m_info.icon.scaled(iconSize, Qt::KeepAspectRatio, Qt::FastTransformation));

    // Set before the signal is connected, so restoring the state cannot reach OnWindowSelected as
    // if it were a click.
    ui->widget_window_preview->setChecked(m_info.checked);
    showPreview();
    connect(ui->widget_window_preview, &VWidgetButton::checked, this, &MirrorItem::OnWindowSelected);

    // With a host that is not a StartMirror, m_pictures stays null and the tile shows only its
    // static preview.
    if (auto *picker = qobject_cast<StartMirror *>(m_thumbnailHost)) {
        m_pictures = picker->windowPictures();
        // Queued, so an answer is handled only after updateThumbnail has stored the ticket it is
        // compared with.
        connect(m_pictures, &WindowPictures::thumbnailReady, this, &MirrorItem::showThumbnail, Qt::QueuedConnection);
    }

    m_info.thumbnailShown = windowShown(m_info.window);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &MirrorItem::onTimer);
    m_timer->start();
}

MirrorItem::~MirrorItem()
{
    // The label is a child of the host, so deleting the tile alone would leave it standing on the
    // picker.
    unregisterThumbnail();
    delete ui;
}

QString MirrorItem::shortTitle(const QString &title)
{
    QString out = title.left(24);
    if (out.size() == 24)
        out += QStringLiteral("...");
    return out;
}

QRect MirrorItem::thumbnailRect(const QPoint &position, const QPoint &screenshotLabel, bool toolSectionVisible,
                                int viewportHeight, double sx, double sy)
{
    if (position.x() <= 0 || position.y() <= 0)
        return QRect();
    // At factors of 1, a tile at (10, 20) with its label at (5, 5) and the tools visible gives
    // left 53, right 213, offset 242, top 267 and bottom 357: a rectangle of 160 by 90.
    const double left = position.x() + screenshotLabel.x() + 38 * sx;
    const double right = left + 160 * sx;
    const double offset = 80 * sy + (toolSectionVisible ? 162 * sy : 0);
    const double top = position.y() + screenshotLabel.y() + offset;
    const double bottom = top + 90 * sy;
    if (top > viewportHeight - 1 + offset || bottom < 0)
        return QRect();
    // QRect's corner points are inclusive, hence the 1 taken off right and bottom.
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

bool MirrorItem::isChecked() const { return ui->widget_window_preview->isChecked(); }

void MirrorItem::OnWindowSelected(bool checked)
{
    if (checked)
        emit signalWindowSelected(m_info.window);
    else
        ui->widget_window_preview->setChecked(true);
}

void MirrorItem::SetChecked(bool checked)
{
    ui->widget_window_preview->setChecked(checked);
    m_info.checked = checked;
}

void MirrorItem::UpdateWinInfo(WindowInfo info)
{
    // The picker sends each update to all its tiles; a tile takes only the one for its own window.
    if (info.window != m_info.window)
        return;
    m_info = std::move(info);
    ui->label_win_title->setText(shortTitle(m_info.title));
    showPreview();
    ui->widget_window_preview->setChecked(m_info.checked);
}

void MirrorItem::showPreview()
{
    if (m_info.preview.isNull()) {
        ui->label_screenshot->clear();
        return;
    }
    const QSize box(int(160 * sxFactor()), int(90 * syFactor()));
    // The shape is kept: at factors of 1 a 1920 by 1200 preview becomes 144 by 90.
    ui->label_screenshot->setPixmap(m_info.preview.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void MirrorItem::onTimer()
{
    if (!windowShown(m_info.window)) {
        m_info.thumbnailShown = false;
        unregisterThumbnail();
        return;
    }
    // The window has come back after being hidden. Its label was deleted then, so the branch
    // below, which needs one, would not restart the pictures.
    if (!m_info.thumbnailShown) {
        m_info.thumbnailShown = true;
        updateThumbnail();
    } else if (m_thumbnail) {
        updateThumbnail(); // keeps the picture live
    }
}

void MirrorItem::updateThumbnail()
{
    if (!m_thumbnailHost || !m_pictures || m_destination.isEmpty() || m_ticket)
        return;
    // The size is fixed at the time of asking. If the tile moves meanwhile, the answer is still
    // placed at the newest m_destination.
    m_ticket = m_pictures->requestThumbnail(m_info.window, m_destination.size());
}

void MirrorItem::showThumbnail(HWND window, quint64 ticket, const QImage &picture)
{
    if (window != m_info.window || ticket != m_ticket)
        return;
    // Cleared before the checks below, since a ticket left standing would block all later
    // requests.
    m_ticket = 0;
    if (m_destination.isEmpty() || !m_info.thumbnailShown)
        return;
    if (picture.isNull()) {
        LOG_DEBUG().noquote() << QStringLiteral("failed: %1").arg(-1);
        // With the label gone the timer stops refreshing; a move within view or the window's
        // return from hiding starts it again.
        unregisterThumbnail();
        return;
    }
    if (!m_thumbnail) {
        m_thumbnail = new QLabel(m_thumbnailHost);
        m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumbnail->setAlignment(Qt::AlignCenter);
        m_thumbnail->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    m_thumbnail->setGeometry(m_destination);
    m_thumbnail->setPixmap(QPixmap::fromImage(picture));
    m_thumbnail->show();
    m_thumbnail->raise();
    m_iconLabel->raise();
}

void MirrorItem::unregisterThumbnail()
{
    delete m_thumbnail;
    m_thumbnail = nullptr;
    m_ticket = 0; // a thumbnail still on its way is not shown
}

void MirrorItem::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    auto *picker = qobject_cast<StartMirror *>(m_thumbnailHost);
    if (!picker) {
        if (event->pos().x() <= 0 || event->pos().y() <= 0)
            unregisterThumbnail();
        return;
    }
    int viewportHeight = 0;
    // Looks for the ancestor whose parent is the scroll area, because the viewport's height
    // decides whether the tile is in view.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractScrollArea *>(p->parentWidget())) {
            viewportHeight = view->viewport()->height();
            break;
        }
    }
    const QRect r = thumbnailRect(event->pos(), ui->label_screenshot->pos(), picker->toolSection->isVisible(),
                                  viewportHeight, sxFactor(), syFactor());
    if (r.isEmpty()) {
        unregisterThumbnail();
        return;
    }
    m_destination = r;
    if (m_info.thumbnailShown)
        updateThumbnail();
}

void MirrorItem::paintEvent(QPaintEvent *)
{
    // A QWidget subclass with its own paintEvent has to draw its style sheet background itself,
    // which PE_Widget does.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
