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

#include <functional>

namespace airplaysettings {

QString keyFilePath();
// Six bytes. A missing or malformed value is replaced by a fresh one, stored.
QByteArray hardwareAddress();
quint16 rtspPort();
quint16 streamPort();

// The key is read, or made and stored when its file is missing, on a thread
// of its own (a 2048-bit key takes a noticeable while): never on the caller's.

// Starts reading or making the key, so that it is ready sooner.
void prepareKey();
// Calls done, on that thread, with the key file's PEM text once it is read or
// made; empty when it cannot be (the reason is logged). Returns a ticket for
// cancelKeyWait. done is not called when the process ends first.
int whenKeyReady(std::function<void(const QByteArray &pem)> done);
// Once it returns, the callback of ticket is not running and will not run
// (unless called from that callback itself).
void cancelKeyWait(int ticket);
// Waits for the key on the caller's thread: whenKeyReady, waited for.
QByteArray readOrCreateKey();

// While held, no key is read or made (a first start with a slow key).
void setKeyHeldForTests(bool held);

} // namespace airplaysettings
