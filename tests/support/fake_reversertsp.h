#pragma once
// The receiver's RTSP client toward the PC's RTSP server (TCP 51040 by
// default): writes requests as the test scripts them and splits what comes
// back into responses.

#include "tests/support/fake_reverseclient.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace fake {

struct RtspResponse {
    QByteArray version;
    int code = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray head; // up to and including the empty line
    QByteArray body;
    // The first header of that name (any case), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
};

class ReverseRtspSide : public ReverseClient {
    Q_OBJECT
public:
    explicit ReverseRtspSide(FakeReceiver *rx) : ReverseClient(rx) {}

    // "<method> <url> RTSP/1.0", the headers in order, "Content-Length" when
    // there is a body, the empty line and the body.
    static QByteArray request(const QByteArray &method, const QByteArray &url,
                              const QList<QPair<QByteArray, QByteArray>> &headers,
                              const QByteArray &body = QByteArray());

    // Requests the receiver sends in a cast to the PC. A challenge is the
    // Base64 text for "Apple-Challenge".
    static QByteArray options(int cseq, const QByteArray &challenge = QByteArray());
    static QByteArray setup(int cseq, const QByteArray &plistBody);
    static QByteArray teardown(int cseq, const QByteArray &plistBody = QByteArray());
    static QByteArray setParameter(int cseq, const QByteArray &contentType, const QByteArray &body);
    static QByteArray flush(int cseq, const QByteArray &rtpInfo = QByteArray());
    // The binary property list {"streams": [{"type": type, key: value...}]},
    // every value an unsigned integer.
    static QByteArray streamsBody(quint64 type, const QList<QPair<QByteArray, quint64>> &more = {});

    // Whether an "Apple-Response" is the PC's answer to the challenge bytes:
    // the PC's public key (from the PEM of its key) recovers the challenge,
    // the address the PC was reached at (4 bytes) and its hardware address,
    // zero-filled to 32 bytes.
    static bool verifyAppleResponse(const QByteArray &pcKeyPem, const QByteArray &challenge,
                                    const QByteArray &pcAddressBytes, const QByteArray &hardwareAddress,
                                    const QByteArray &response);

    // The whole responses received so far, in order.
    QList<RtspResponse> responses() const;
    bool waitForResponses(int count, int timeoutMs) const;
};

// Splits bytes into whole responses; *rest gets what does not make one yet.
QList<RtspResponse> parseRtspResponses(const QByteArray &bytes, QByteArray *rest = nullptr);

} // namespace fake
