#pragma once
// One HTTP/1.1 request and its reply on a connection of its own, read on this
// thread as the bytes arrive: every HTTP request of the program (the update
// check, the PIN lookup, the crash report, a download's probe and transfer).
//
// Not through QNetworkAccessManager: its reader thread decodes a chunked
// body for as long as the socket has bytes, out of reach of any cap or
// abort of ours, and it inflates coded bodies there too. Here the socket's
// buffer stays small, every body byte is counted whatever the framing
// (a Content-Length, chunks, or the connection's end), and the exchange ends
// as a failure as soon as the reply breaks a bound:
//
//   auto *x = new HttpExchange(this);
//   connect(x, &HttpExchange::finished, this, [x] {
//       x->deleteLater();
//       if (x->failure() != HttpExchange::Failure::None) ... failed: x->errorText()
//       else use(x->body());
//   });
//   x->post(url, "application/x-www-form-urlencoded", form, 64 * 1024);
//
// The request asks for "Accept-Encoding: identity" and "Connection: close",
// and says "User-Agent: Mozilla/5.0" and an Accept-Language from the locale,
// as Qt's network manager would.
// A reply whose Content-Encoding names anything but identity, or whose
// Transfer-Encoding names more than chunked, fails (Encoded) at its header;
// an announced length, a chunk or a body past maxBody fails (TooLarge); a
// status other than 2xx fails (Status). https is verified against the
// system's certificates and the URL's host. finished() comes once per post,
// also after abort(); nothing is reported after the object is deleted.
//
// get() hands the body on as it arrives instead of keeping it (a download
// that writes it to a file): headReceived() once the 2xx header is in, then
// bodyReceived() per read of at most 64 KiB. A slot may abort() or delete
// the exchange later; nothing more is read after abort().
//
// head() is over at the end of the reply's header (at most kMaxHeadBytes):
// its Content-Length is the size of what a GET would bring, not a body to
// wait for. The connection closes then, and at an abort(), at once.

#include "kits/httpresponseparser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpSocket;

class HttpExchange : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        Network,   // no connection, TLS refused, or the connection ended before the reply did
        Malformed, // not an HTTP reply (or a header past its bound)
        Status,    // a reply other than 2xx
        Encoded,   // a coded body
        TooLarge,  // more than maxBody
        Aborted,   // abort() was called
    };

    // At most this much status line and header.
    static constexpr int kMaxHeadBytes = HttpResponseParser::kDefaultMaxHead;
    // What Qt's network manager says of itself.
    static constexpr const char *kUserAgent = "Mozilla/5.0";
    // The Accept-Language Qt's network manager makes from the system locale:
    // "en,*" for C, "en-GB,*" for an English one, else e.g. "de-DE,en,*".
    static QByteArray acceptLanguage();

    explicit HttpExchange(QObject *parent = nullptr);
    ~HttpExchange() override;

    void post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, qint64 maxBody);
    // headers go into the request as they are (e.g. Range, If-Range); empty values are left out.
    void get(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 maxBody);
    void head(const QUrl &url);
    // Ends a running exchange as Aborted; finished() follows at once.
    void abort();
    bool isRunning() const { return m_running; }

    Failure failure() const { return m_failure; }
    QString errorText() const { return m_errorText; }
    int status() const { return m_reply ? m_reply->status() : 0; }
    // A header of the reply (name without case), or empty.
    QByteArray header(const QByteArray &name) const;
    // Every header line of the final reply, as sent.
    QList<QPair<QByteArray, QByteArray>> headers() const;
    // The reply's Content-Length once its header is in, or -1.
    qint64 contentLength() const { return m_reply && m_reply->headerDone() ? m_reply->contentLength() : -1; }
    // The reply's body; empty unless failure() is None.
    QByteArray body() const { return m_failure == Failure::None && m_reply ? m_reply->body() : QByteArray(); }

signals:
    void finished();
    // Only for get().
    void headReceived();
    void bodyReceived(const QByteArray &bytes);

private:
    void start(const QUrl &url, const QByteArray &method, const QByteArray &headers, const QByteArray &body,
               qint64 maxBody, HttpResponseParser::Kind kind = HttpResponseParser::Kind::WithBody);
    void onReadyRead();
    void onClosed();
    // Ends the exchange once the reply is over; false then.
    bool follow(HttpResponseParser::Result result);
    // Hands on what the parser took (get() only); false once the exchange is over.
    bool handOn();
    void finish(Failure failure, const QString &text = QString());

    QTcpSocket *m_socket = nullptr;
    bool m_running = false;
    std::unique_ptr<HttpResponseParser> m_reply;
    bool m_streaming = false;     // the body is handed on, not kept
    bool m_headSignalled = false; // headReceived() sent for this reply
    Failure m_failure = Failure::None;
    QString m_errorText;
};
