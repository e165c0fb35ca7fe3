#pragma once
// PreviewLauncher: when the receiver's screen opens on the PC (state 11) and
// what the receiver's VU Rodave policy does to an open one (state 25), for
// the preview window that fits the connected receiver; and the drawing
// overlay opened from the connected page.
//
// Use (UI thread):
//   launcher->apply(STATUS_START_TV_MIRROR, currentPreview, sessionInfo, localIp);
//   connect(launcher, &PreviewLauncher::requestWanted, ...);   // policy 3: ask first
//   connect(launcher, &PreviewLauncher::messageWanted, ...);   // refusals
#include <QObject>
#include <QString>

struct ReceiverSessionInfo;
class desktop_preview_control;

class PreviewLauncher : public QObject {
    Q_OBJECT
public:
    explicit PreviewLauncher(QObject *parent = nullptr) : QObject(parent) {}

    // State 11 or 25 for preview (null: nothing happens).
    void apply(int state, desktop_preview_control *preview, const ReceiverSessionInfo &info, const QString &localIp);
    // Opens the overlay (true) or hides its floating ball (false).
    void openDrawBoard(bool open);
    // The overlay was last opened from here.
    bool isDrawOpen() const { return m_drawOpen; }

signals:
    void messageWanted(QString title, QString text);
    // The receiver asks first: a permission request of this kind.
    void requestWanted(int kind);

private:
    void refused();

    bool m_drawOpen = false;
};
