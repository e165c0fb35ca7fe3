/*
 * Builds RTSP requests and splits the bytes received from the PC into responses. The builders only
 * return bytes, which the test passes to write() of the base class. No parsed state is kept:
 * responses() and each check in waitForResponses parse the received bytes again from the start.
 * Helpers make a property list body and check the PC's signed answer to a challenge.
 */
#include "tests/support/fake_reversertsp.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <plist/plist.h>

namespace fake {

QByteArray RtspResponse::header(const QByteArray &name) const
{
    // A header with an empty value comes back as an empty but non-null array, because hasHeader
    // takes null to mean absent.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second.isNull() ? QByteArray("") : h.second;
    return QByteArray();
}

QByteArray ReverseRtspSide::request(const QByteArray &method, const QByteArray &url,
                                    const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QByteArray out = method + ' ' + url + " RTSP/1.0\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!body.isEmpty())
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QByteArray ReverseRtspSide::options(int cseq, const QByteArray &challenge)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"CSeq", QByteArray::number(cseq)}};
    if (!challenge.isEmpty())
        headers.append(qMakePair(QByteArray("Apple-Challenge"), challenge));
    return request("OPTIONS", "*", headers);
}

QByteArray ReverseRtspSide::setup(int cseq, const QByteArray &plistBody)
{
    return request("SETUP", "rtsp://" + pcAddress().toLatin1() + "/1", {{"CSeq", QByteArray::number(cseq)},
                   {"Content-Type", "application/x-apple-binary-plist"}}, plistBody);
}

QByteArray ReverseRtspSide::teardown(int cseq, const QByteArray &plistBody)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"CSeq", QByteArray::number(cseq)}};
    if (!plistBody.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-apple-binary-plist")));
    return request("TEARDOWN", "rtsp://" + pcAddress().toLatin1() + "/1", headers, plistBody);
}

QByteArray ReverseRtspSide::setParameter(int cseq, const QByteArray &contentType, const QByteArray &body)
{
    return request("SET_PARAMETER", "rtsp://" + pcAddress().toLatin1() + "/1",
                   {{"CSeq", QByteArray::number(cseq)}, {"Content-Type", contentType}}, body);
}

QByteArray ReverseRtspSide::flush(int cseq, const QByteArray &rtpInfo)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"CSeq", QByteArray::number(cseq)}};
    // Tests for null, not empty: an empty but non-null rtpInfo still sends the header, while
    // options() leaves out an empty challenge.
    if (!rtpInfo.isNull())
        headers.append(qMakePair(QByteArray("RTP-Info"), rtpInfo));
    return request("FLUSH", "rtsp://" + pcAddress().toLatin1() + "/1", headers);
}

QByteArray ReverseRtspSide::streamsBody(quint64 type, const QList<QPair<QByteArray, quint64>> &more)
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(type));
    // Setting a key again replaces its value, so a "type" in more overrides the argument.
    for (const auto &kv : more)
        plist_dict_set_item(stream, kv.first.constData(), plist_new_uint(kv.second));
    // The array takes over stream and root takes over the array, so the single plist_free(root)
    // below releases them all.
    plist_array_append_item(streams, stream);
    plist_dict_set_item(root, "streams", streams);
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    // Copies the bytes, since the library's buffer is freed next.
    QByteArray out(bin, int(n));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

bool ReverseRtspSide::verifyAppleResponse(const QByteArray &pcKeyPem, const QByteArray &challenge,
                                          const QByteArray &pcAddressBytes, const QByteArray &hardwareAddress,
                                          const QByteArray &response)
{
    // The BIO reads straight from pcKeyPem without copying it.
    BIO *bio = BIO_new_mem_buf(pcKeyPem.constData(), pcKeyPem.size());
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return false;
    // Only the public half is used from here on.
    const QByteArray signature = QByteArray::fromBase64(response);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[512];
    // Goes in as the room in out and comes back as the number of bytes recovered; 512 bytes are
    // enough for an RSA key of up to 4096 bits.
    size_t n = sizeof out;
    // The first failing step stops the chain. No digest is set, so the recovered data is compared
    // as the signed bytes themselves, not as a hash.
    const bool recovered = EVP_PKEY_verify_recover_init(ctx) > 0
                           && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0
                           && EVP_PKEY_verify_recover(ctx, out, &n,
                                                      reinterpret_cast<const unsigned char *>(signature.constData()),
                                                      size_t(signature.size()))
                                  > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    // With a challenge of 16 bytes, an address of 4 and a hardware address of 6 the field has 26
    // bytes and gets 6 zeros. A field of 32 or more is left as it is.
    QByteArray field = challenge + pcAddressBytes + hardwareAddress;
    if (field.size() < 32)
        field.append(QByteArray(32 - field.size(), '\0'));
    // out is looked at only if recovery succeeded. The response must also come without Base64
    // padding, which decoding alone would not notice.
    return recovered && QByteArray(reinterpret_cast<char *>(out), int(n)) == field && !response.contains('=');
}

QList<RtspResponse> parseRtspResponses(const QByteArray &bytes, QByteArray *rest)
{
    QList<RtspResponse> out;
    int at = 0;
    for (;;) {
        // Without an empty line the head is incomplete, and its bytes stay in the rest.
        const int end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        RtspResponse r;
        r.head = bytes.mid(at, end + 4 - at);
        // Split at the line feed only; the trimmed() calls below remove the carriage returns.
        const QList<QByteArray> lines = r.head.left(r.head.size() - 4).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.version = first.value(0);
        r.code = first.value(1).toInt();
        // Everything after the second space, so "RTSP/1.0 404 Not Found" gives "Not Found".
        r.reason = QString::fromLatin1(lines.value(0).trimmed()).section(QLatin1Char(' '), 2).toLatin1();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or unreadable Content-Length gives 0, which means no body.
        const int length = r.header("Content-Length").toInt();
        // Leaves before at moves, so the rest begins with this response's head. With a head of 40
        // bytes and a length of 5, a first response needs 45 bytes; at 43 nothing is taken yet.
        if (bytes.size() < end + 4 + length)
            break;
        r.body = bytes.mid(end + 4, length);
        at = end + 4 + length;
        out.append(r);
    }
    if (rest)
        *rest = bytes.mid(at);
    return out;
}

QList<RtspResponse> ReverseRtspSide::responses() const { return parseRtspResponses(received()); }

bool ReverseRtspSide::waitForResponses(int count, int timeoutMs) const
{
    // Parses the bytes it is handed instead of calling responses(), which would lock the mutex
    // that waitForReceived already holds. Only whole responses count, and more than count also
    // satisfies the wait.
    return waitForReceived([count](const QByteArray &b) { return parseRtspResponses(b).size() >= count; },
                           timeoutMs);
}

} // namespace fake
