#pragma once
// HTTP replies taken as they were sent, and never more of them than a caller
// can hold.
//
// Qt asks for "gzip, deflate" on every request that names no encoding and
// then inflates the reply in its own thread, past any read buffer, size check
// or cap of ours: a megabyte of gzip becomes a gigabyte in memory. So every
// request the program makes asks for identity, and a reply that still names
// another Content-Encoding (or a Transfer-Encoding other than chunked) is an
// error of that request: its bytes are not what was asked for.
//
//   QNetworkRequest request(url);
//   httpidentity::askIdentity(request);
//   QNetworkReply *reply = manager.post(request, form);
//   httpidentity::guard(reply, 64 * 1024);
//   ... on finished():
//   if (reply->error() != QNetworkReply::NoError || httpidentity::refusal(reply) != httpidentity::Refusal::None)
//       ... failed
//   const QByteArray answer = httpidentity::body(reply);
//
// guard takes the body as it arrives, counts it and keeps at most maxBytes.
// A header that names another coding or announces more than maxBytes, or a
// body that grows past it, aborts the reply at once: it finishes with
// OperationCanceledError and refusal() says why. It bounds what this thread
// holds, not what Qt's reader thread takes: that thread decodes a chunked
// body for as long as the socket has bytes, whatever is aborted meanwhile.
// A whole reply of a peer's framing is read with HttpExchange instead; a
// caller that streams the body itself (a download) uses askIdentity and
// isEncoded at metaDataChanged.

#include <QByteArray>

class QNetworkReply;
class QNetworkRequest;

namespace httpidentity {

enum class Refusal {
    None,
    Encoded,  // the reply names a coding other than identity
    TooLarge, // announced or sent more than the caller's bound
};

// Sets "Accept-Encoding: identity" on the request.
void askIdentity(QNetworkRequest &request);

// True when a Content-Encoding value names nothing but identity: empty, or a
// list of "identity" tokens in any case and spacing.
bool isIdentity(const QByteArray &contentEncoding);
// True when a Transfer-Encoding value names nothing but chunked and identity.
bool isPlainTransfer(const QByteArray &transferEncoding);
// True when the reply's header names a coding the caller would have to undo.
bool isEncoded(const QNetworkReply *reply);
// "Content-Encoding: gzip" and the like, for a log line; empty when not encoded.
QByteArray codingText(const QNetworkReply *reply);

// Watches the reply from now on (call it right after get or post).
void guard(QNetworkReply *reply, qint64 maxBytes);
// Why a guarded reply was refused; None for one that holds (its header is
// looked at again here, so it is right at any time).
Refusal refusal(const QNetworkReply *reply);
// The body of a guarded reply read so far, at most maxBytes; empty once refused.
QByteArray body(QNetworkReply *reply);

} // namespace httpidentity
