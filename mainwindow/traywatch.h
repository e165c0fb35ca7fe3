#pragma once
// Follows whether a system tray is there to show the window's icon. An icon
// asked to show while no tray runs is never shown, and a tray that starts
// later announces itself only to icons already waiting for it, so the answer
// is asked again on a coarse timer and each arrival of a tray is reported:
// the window then shows its icon again.
//
//   auto *watch = new TrayWatch(tray);
//   connect(watch, &TrayWatch::appeared, tray, [tray] { tray->hide(); tray->show(); });

#include <QObject>
#include <QTimer>

#include <functional>

class TrayWatch : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<bool()>;

    // probe defaults to QSystemTrayIcon::isSystemTrayAvailable. It is asked
    // once now and then every intervalMs.
    explicit TrayWatch(QObject *parent, Probe probe = Probe(), int intervalMs = 2000);

    bool available() const { return m_available; }

signals:
    // A tray is there now and was not at the last look.
    void appeared();

private:
    void look();

    Probe m_probe;
    QTimer m_timer;
    bool m_available = false;
};
