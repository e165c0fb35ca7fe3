#pragma once
// CastControl: the main window's cast from the connected page. It starts and
// stops the receiver session's cast (pausing discovery meanwhile), answers
// what a cast reports (its first frame, a lost connection that may be the
// receiver's own stop or calls for a reconnect, a shared window that closed),
// pauses, resumes and restarts it (states 8, 9 and 32, at least 1001 ms
// between two restarts), shows the casting or the connected layout, and turns
// the share buttons and the cast, pause and mute hot keys into states.
//
// Use (UI thread; a member of the window, which it reads and drives):
//   CastControl cast(window);
//   cast.wire();                 // once the window's dialogs exist
//   cast.effect(state);          // from the window's session states
// Its texts are the window's ("VimblyClientMain" context).
#include <QString>
#include <QtGlobal>

class VimblyClientMain;

class CastControl {
public:
    explicit CastControl(VimblyClientMain *window) : w(*window) {}

    // The hot keys' dialog and the full-screen button's pictures.
    void wire();
    void start();
    // keepScreen: a failed cast keeps the desktop's screen (a Wayland
    // desktop) for its restart.
    void stop(bool keepScreen = false);
    // What the running cast reports (mirror/stream's status codes).
    void status(int code);
    // States 8, 9 and 32; others change nothing.
    void effect(int state);
    void setLayout(bool mirroring);

    void shareClicked();
    void stopClicked();
    void pauseClicked();
    void hotKeyCast();
    void hotKeyPause();
    void hotKeyMute();

private:
    void setPauseTip(const char *text);
    VimblyClientMain &w;
    // The monotonic tick of the last restart (state 32).
    qint64 m_lastRestartTick = 0;
    QString m_pauseTip;
    // A start from the cast hot key: the user's, wherever the keys are.
    bool m_userStarts = false;
    // A start of the reconnect cycle: it asks the desktop nothing.
    bool m_restarting = false;
    // A start after a window picked on the desktop has gone: the whole
    // screen by its stored grant alone.
    bool m_storedGrantOnly = false;
    // The last cast started was a window picked on the desktop.
    bool m_castsPickedWindow = false;
};
