#pragma once
// The values that travel between the window picker, its tiles, its
// background refresh and the main window through queued signals.

#include "platform/types.h"

#include <QMetaType>
#include <QPixmap>
#include <QString>

// What is to be shared. The main window also sends 6 (open the picker with
// its tool tiles); the picker ignores that value as a tool.
enum MirrorTool : int { ScreenMirror = 0, ExpandScreen = 1, AppWindow = 2 };
Q_DECLARE_METATYPE(MirrorTool)

// One candidate window.
struct WindowInfo {
    QString title;       // the window's text when first listed (at most 4095 characters)
    QPixmap icon;        // its small icon, taken when first listed
    HWND window = 0;     // key of the picker's map
    QPixmap preview;     // one capture, taken again at every refresh
    int order = 0;       // 1-based position in the latest refresh, topmost first
    bool checked = false;
    bool reserved = false;
    bool thumbnailShown = false;
};
Q_DECLARE_METATYPE(WindowInfo)

// Registers "HWND", "WindowInfo" and "MirrorTool"; registering again is harmless.
void registerWindowPickerTypes();
