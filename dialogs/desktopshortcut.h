#pragma once
// The desktop shortcut that starts a cast: a launcher on the user's desktop
// that starts this program with the receiver's address, what to share and
// the word "Shortcut". A launcher and a command line are read by anyone, so
// the receiver's password is not in them: it stays in the owner-only
// nortavia.ini, keyed by the address, where a start from the shortcut finds
// it (shortcutPassword). At most one launcher exists: the one written last
// ("/other/ShortcutPath") is removed once a new one is written.
//
//   if (createShortcutWithInfor(sessionInfo, startCommand, readExtendScreenEnable() != 0))
//       ... tr("create %1 shortcut success") ... else ... tr("create shortcut fail")

#include "app/sessioninfo.h"

#include <QString>

// True when the shortcut was written.
bool createShortcutWithInfor(const ReceiverSessionInfo &receiver, StartCommandState command, bool extendScreen);

// The launcher's file name (without its folder) for a link name: one path
// component whatever the name holds, never empty when fallback is not.
QString shortcutFileName(const QString &linkName, const QString &fallback);

// The password kept for the shortcut of the receiver at address; empty when none.
QString shortcutPassword(const QString &address);
