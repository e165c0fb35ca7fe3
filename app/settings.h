#pragma once
// The program's settings: one reader per key, with the key and its default
// here. Both files live in the per-user data folder and are read anew at
// every call, so a value written elsewhere applies at the next use; a file
// that cannot be read or parsed gives the default (and a WARN line).

#include <QString>
#include <QVariant>

// "settings.ini"
int readHardwareEncode();     // "HardwareEncode", default 1
int readExtendScreenEnable(); // "extend_screen_enable", default 0
int readVolumeSetting();      // "/other/volume", default 100
int readVirtualAudioEnable(); // "virtual_audio_enable", default 1
// The update service: its address ("https://host/app_update.php") and the
// application's key (32 letters and digits). Empty by default: no check is made.
QString readUpdateUrl();    // "update_url", default empty
QString readUpdateAppKey(); // "update_app_key", default empty

// The PIN-code lookup's web endpoint ("http://host/auth.php"). Empty by
// default: no lookup is sent.
QString readPinLookupUrl(); // "pin_lookup_url", default empty
// The maker as the older about box names it: its name in the rights notice
// and its web site (no link when empty).
QString readMakerName();    // "maker_name", default "Nortavia"
QString readMakerWebsite(); // "maker_website", default empty

int readInviteCastAutoAccept(); // "invate_cast_auto_accept", default 1; not a number gives 0
// The desktop's grant of the screen on a Wayland desktop (the screen-cast
// portal's restore token): later casts start without the desktop's dialog.
// Kept in the owner-only file; never logged. Empty: none, or cleared.
QString readScreenCastToken(); // "screencast_restore_token", default empty
void saveScreenCastToken(const QString &token);

// Writers of "settings.ini": each opens the file, sets the one value and
// writes it at once; a file that cannot be written keeps its old value.
void saveSetting(QString key, QString value); // any key, as text
void saveVolumeSetting(int volume);           // "/other/volume", decimal text
void saveHardwareEncode(bool on);             // "HardwareEncode", 1 or 0
void saveInviteCastAutoAccept(bool on);       // "invate_cast_auto_accept", 1 or 0
void saveExtendScreenEnable(bool on);         // "extend_screen_enable", 1 or 0
void saveVirtualAudioEnable(bool on);         // "virtual_audio_enable", 1 or 0

// "nortavia.ini"
int readAspectRatio();    // "AspectRatio", default 0
QString readClientName(); // "client_name", default empty
QString getCastShortcut();      // "/other/CastShortcut", "Ctrl+E" when absent or empty ("NONE" as it is)
QString getPauseCastShortcut(); // "/other/PauseCastShortcut", "Ctrl+P" when absent or empty
QString getMuteShortcut();      // "/other/MuteShortcut", "Ctrl+Alt+M" when absent or empty
// Store one hot-key chord ("NONE": the action has none).
void saveCastShortcut(const QString &chord);
void savePauseCastShortcut(const QString &chord);
void saveMuteShortcut(const QString &chord);
// "/other/ShortcutPath": the desktop shortcut written last, empty when none.
QString getShortcutPath();
void setShortcutPath(const QString &path);
// Stores "client_name"; the other keys of the file stay.
void saveClientName(const QString &name);

// One value of an ini file, opened anew; def when the file or the key is
// missing, unreadable or malformed, or the file is larger than 1 MiB (then
// nothing of it is read, and one WARN says so).
QVariant readIniValue(const QString &path, const QString &key, const QVariant &def);
// Sets one value of an ini file, which is left readable by its owner only;
// false when it could not be written. A file larger than 1 MiB is first moved
// aside (to its name with ".too-big") and the file started afresh.
bool writeIniValue(const QString &path, const QString &key, const QVariant &value);
