#pragma once
// HTTP replies taken as they were sent.
//
// Qt asks for "gzip, deflate" on every request that names no encoding and
// then inflates the reply in its own thread, past any read buffer, size check
// or cap of ours: a megabyte of gzip becomes a gigabyte in memory. So every
// request the program makes asks for identity, and a reply that still names
// another Content-Encoding (or a Transfer-Encoding other than chunked) is an
// error of that request: its bytes are not what was asked for.
//
// The program's requests go through HttpExchange, which asks for identity
// itself and, with these, refuses a coded body.

#include <QByteArray>

namespace httpidentity {

// True when a Content-Encoding value names nothing but identity: empty, or a
// list of "identity" tokens in any case and spacing.
bool isIdentity(const QByteArray &contentEncoding);
// True when a Transfer-Encoding value names nothing but chunked and identity.
bool isPlainTransfer(const QByteArray &transferEncoding);

} // namespace httpidentity
