#pragma once
// The virtual audio cable: a null sink of the sound server named "cast_audio"
// and described "cast audio". A cast plays the PC's sound into it instead of
// muting the PC's own output. Made on the running server, and kept for later
// starts of the server by two lines in the user's own start-up file of the
// sound server; removing takes both away again and leaves everything else.

#include <QByteArray>
#include <QString>

namespace platform {
namespace audio {

// The module argument of the sink; its "nortavia.client=1" property tells our
// sinks from any other of that name.
extern const char *const kCastAudioModuleArgs;

// Loads the sink on the running server and, with persist, writes it into the
// user's start-up file. false when the server refuses the sink.
bool installCastAudioSink(bool persist = true);
// Unloads every sink we loaded and takes our lines out of the start-up file.
// false when the server cannot be asked.
bool removeCastAudioSink();

// The user's start-up file ($XDG_CONFIG_HOME/pulse/default.pa).
QString userSoundServerStartupFile();
// The start-up file with the sink added. existed false: the file is new and
// first includes the server's own (systemFile), so nothing else changes.
QByteArray startupWithCastAudio(const QByteArray &current, bool existed, const QString &systemFile);
// The start-up file without our lines; *nothingLeft when only what we wrote
// remained (the file can go).
QByteArray startupWithoutCastAudio(const QByteArray &current, bool *nothingLeft);

} // namespace audio
} // namespace platform
