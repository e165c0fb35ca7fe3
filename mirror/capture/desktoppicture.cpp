#include "mirror/capture/desktoppicture.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/capture/desktop_castcapture.h"
#include "platform/screencast.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace desktoppicture {

namespace {

QMutex gOfferedMutex;
std::vector<std::weak_ptr<platform::ScreenCastStream>> gOffered;

// Runs the event loop for about ms, user input left queued.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The portal's answer for the one picture: the dialog, where one shows,
// waits for the user; this bounds only a portal that never answers.
constexpr int kAnswerBoundMs = 300000;

} // namespace

void offerScreen(const std::shared_ptr<platform::ScreenCastStream> &stream)
{
    QMutexLocker lock(&gOfferedMutex);
    // Screens that no longer count go as new ones come.
    gOffered.erase(std::remove_if(gOffered.begin(), gOffered.end(),
                                  [](const std::weak_ptr<platform::ScreenCastStream> &w) { return w.expired(); }),
                   gOffered.end());
    if (stream)
        gOffered.push_back(stream);
}

std::shared_ptr<platform::ScreenCastStream> offeredScreen()
{
    QMutexLocker lock(&gOfferedMutex);
    for (auto it = gOffered.rbegin(); it != gOffered.rend(); ++it) {
        std::shared_ptr<platform::ScreenCastStream> s = it->lock();
        if (s && s->isOpen() && !s->hasEnded())
            return s;
    }
    return nullptr;
}

QImage freshPicture(platform::ScreenCastStream *stream, int timeoutMs)
{
    if (!stream || !stream->isOpen())
        return QImage();
    // A stream that runs may have a picture on its way, drawn before the
    // call: the one after it is taken.
    const quint64 before = stream->pictures();
    const quint64 wanted = before + (before > 0 ? 2 : 1);
    QElapsedTimer waited;
    waited.start();
    // Shown and taken away at a steady pace until a picture comes: each
    // change is drawn, so each makes the desktop send the whole screen anew.
    std::unique_ptr<platform::DesktopRedraw> redraw(new platform::DesktopRedraw);
    qint64 nextRedraw = 100;
    while (stream->pictures() < wanted && !stream->hasEnded() && waited.elapsed() < timeoutMs) {
        idle(10);
        if (waited.elapsed() >= nextRedraw) {
            nextRedraw += 100;
            if (redraw)
                redraw.reset();
            else
                redraw.reset(new platform::DesktopRedraw);
        }
    }
    redraw.reset();
    if (stream->pictures() < wanted) {
        LOG_INFO() << "desktop picture: none came within" << timeoutMs << "ms";
        return QImage();
    }
    QImage picture;
    stream->readNewest([&picture](const platform::ScreenCastPicture &p) {
        if (p.width <= 0 || p.height <= 0 || !p.data)
            return;
        picture = QImage(p.width, p.height, QImage::Format_RGB32);
        if (picture.isNull() || picture.bytesPerLine() != p.width * 4) {
            picture = QImage();
            return;
        }
        convertPictureRows(p.data, p.stride, p.order, picture.bits(), p.width, 0, p.height);
    });
    // The fourth byte is whatever the desktop left there; the picture is opaque.
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return picture;
}

QImage grabScreen(const QString &parentWindow, QPoint *position)
{
    if (std::shared_ptr<platform::ScreenCastStream> shared = offeredScreen()) {
        if (position)
            *position = shared->grant().position;
        const QImage picture = freshPicture(shared.get(), kFreshPictureMs);
        if (!picture.isNull())
            return picture;
    }

    // No screen shared now: one of the portal's for this picture alone.
    platform::ScreenCastPortal portal;
    QEventLoop loop;
    bool answered = false;
    bool granted = false;
    platform::ScreenCastGrant grant;
    QObject::connect(&portal, &platform::ScreenCastPortal::started, &loop,
                     [&](const platform::ScreenCastGrant &g) {
                         answered = granted = true;
                         grant = g;
                         loop.quit();
                     });
    QObject::connect(&portal, &platform::ScreenCastPortal::refused, &loop, [&](int why) {
        LOG_INFO() << "desktop picture: the desktop did not let the screen be read (" << why << ")";
        answered = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(kAnswerBoundMs);
    LOG_INFO() << "desktop picture: asking the desktop for the screen";
    portal.start(parentWindow, readScreenCastToken());
    if (!answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The grant the desktop keeps now, as a Share keeps it.
    if (answered && portal.restoreToken() != readScreenCastToken())
        saveScreenCastToken(portal.restoreToken());
    QImage picture;
    if (granted) {
        platform::ScreenCastStream stream(portal.takePipeWireFd(), grant);
        if (position)
            *position = grant.position;
        picture = freshPicture(&stream, kFirstPictureMs);
    } else if (!answered) {
        LOG_WARN() << "desktop picture: the portal did not answer";
    }
    portal.close();
    return picture;
}

} // namespace desktoppicture
