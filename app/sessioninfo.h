#pragma once
// The records of the connected receiver and of the start-up command. The
// main window keeps both; the desktop-shortcut writer reads them, so they
// live below both.

#include "platform/types.h"

#include <QString>

// The connected receiver. The session exists while ip is not empty.
struct ReceiverSessionInfo {
    QString name;
    QString ip;
    QString password; // never logged
    short castMode = -1;    // 0 sharing disabled, 1 free, 2 ask first
    short mirrorMode = -1;  // 0 disabled, 1 with control, 2 view only, 3 ask first
    short multiScreen = -1;
    short castState = -1;   // 2: this client is shown full screen
    bool isPro = false;     // speaks the JSON control session
    bool isPreviewV2Version = false;
    short rotation = 0;
    HWND mirrorWindow = 0;  // the desktop window unless one window is shared
    bool supportMirror = true;

    // Every field back to the value above; mirrorWindow to desktop.
    void reset(HWND desktop);
};

// What to do once connected, from the command line or a later start. The
// field order is fixed: the desktop-shortcut writer takes a copy.
struct StartCommandState {
    bool hasAddress = false;   // an address was given
    bool fromShortcut = false; // started from a desktop shortcut
    int mode = 0;              // 0 none, 1 share screen, 2 VU rodave, 3 extended screen
    QString address;
    QString pin;               // the receiver's password: never logged

    void clear() { *this = StartCommandState(); }
    // Reads one argument (later ones override earlier ones). Returns the
    // line to log for it, with a password left out.
    QString readArgument(const QString &argument, int index);
    // The mode that state 3 acts on for a receiver at ip: mode 1, 3 (only
    // when the extended screen is supported) or 2 with a matching address,
    // else 0.
    int modeToStartFor(const QString &ip, bool extendScreenSupported) const;
};
