#pragma once
// The grant of one window picked in the desktop's own picker (a Wayland
// desktop), kept apart from the screen's (settings.h) in settings.ini.
#include <QString>

QString readScreenCastWindowToken(); // "screencast_window_restore_token", default empty
void saveScreenCastWindowToken(const QString &token);
