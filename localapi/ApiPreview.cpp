/*
 * Supplies the preview used where no window can be shown, and keeps the title and icon path the
 * API asked for. The setters store the two texts in one shared state, and a preview reads them
 * when it is constructed, so values set before the window exists are still applied.
 */
#include "localapi/ApiPreview.h"

#include "kits/logger.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// No preview window in this process: says so, shows nothing.
class LoggingPreview : public ApiPreviewWindow {
public:
    LoggingPreview()
    {
        if (!tvMirrorTitle().isEmpty())
            applyTitle(tvMirrorTitle());
        if (!tvMirrorIcon().isEmpty())
            applyIconFile(tvMirrorIcon());
    }
    void startPreview(QString receiverIp, QString, bool) override
    {
        LOG_INFO().noquote() << "local API preview: no preview window in this build; not showing" << receiverIp;
    }
    void resetServerRotation(int rotation) override
    {
        LOG_INFO() << "local API preview: rotation" << rotation << "ignored";
    }
    void stopPreview() override { LOG_INFO() << "local API preview: nothing to stop"; }
    bool isPreviewing() override { return false; }
    void applyTitle(const QString &title) override
    {
        LOG_INFO().noquote() << "local API preview: title" << title;
    }
    void applyIconFile(const QString &path) override
    {
        LOG_INFO().noquote() << "local API preview: icon" << path;
    }
};

struct PreviewState {
    QMutex mutex;
    QString title;
    QString icon;
};

// Built on the first call, which C++ guards against concurrent callers, so no order of static
// initialisation matters.
PreviewState &state()
{
    static PreviewState s;
    return s;
}

} // namespace

std::unique_ptr<ApiPreviewWindow> makeLoggingApiPreview()
{
    return std::make_unique<LoggingPreview>();
}

// The copy is taken while the lock is held, so a concurrent setter cannot disturb it.
QString tvMirrorTitle()
{
    QMutexLocker lock(&state().mutex);
    return state().title;
}

QString tvMirrorIcon()
{
    QMutexLocker lock(&state().mutex);
    return state().icon;
}

// Stores only; a window already made needs applyTitle as well.
void setTvMirrorTitle(const QString &title)
{
    QMutexLocker lock(&state().mutex);
    state().title = title;
}

void setTvMirrorIcon(const QString &path)
{
    QMutexLocker lock(&state().mutex);
    state().icon = path;
}
