#pragma once
// The embedded receiver's settings, group [Receiver] of "settings.ini" in
// the per-user data folder, read anew at every call:
//
//   KeyFile          the RSA private key (PEM); default "receiver_key.pem" in
//                    the per-user data folder, made there (0600) when missing
//   HardwareAddress  six bytes "xx:xx:xx:xx:xx:xx" that the challenge answer
//                    binds; made at first use (random, locally administered)
//   RtspPort         the RTSP server's TCP port, default 51040
//   StreamPort       the framed stream server's TCP port, default 51030

#include <QByteArray>
#include <QString>

namespace airplaysettings {

QString keyFilePath();
// Six bytes. A missing or malformed value is replaced by a fresh one, stored.
QByteArray hardwareAddress();
quint16 rtspPort();
quint16 streamPort();

// The key file's PEM text, the key made and stored first when the file is
// missing. Empty when it cannot be read or made (the reason is logged).
QByteArray readOrCreateKey();
// Starts making (or reading) the key on a thread of its own, so that the
// next readOrCreateKey() finds it ready instead of making a 2048-bit key on
// the caller's thread.
void prepareKey();

} // namespace airplaysettings
