#include "kits/httpidentity.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace httpidentity {

namespace {

// Every listed token (without case, blanks around it) is one of the allowed ones.
bool onlyTokens(const QByteArray &value, const QByteArray &a, const QByteArray &b)
{
    for (const QByteArray &part : value.split(',')) {
        const QByteArray token = part.trimmed().toLower();
        if (!token.isEmpty() && token != a && token != b)
            return false;
    }
    return true;
}

} // namespace

void askIdentity(QNetworkRequest &request)
{
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
}

bool isIdentity(const QByteArray &contentEncoding)
{
    return onlyTokens(contentEncoding, QByteArrayLiteral("identity"), QByteArrayLiteral("identity"));
}

bool isPlainTransfer(const QByteArray &transferEncoding)
{
    return onlyTokens(transferEncoding, QByteArrayLiteral("chunked"), QByteArrayLiteral("identity"));
}

bool isEncoded(const QNetworkReply *reply)
{
    return reply && (!isIdentity(reply->rawHeader(QByteArrayLiteral("Content-Encoding"))) ||
                     !isPlainTransfer(reply->rawHeader(QByteArrayLiteral("Transfer-Encoding"))));
}

QByteArray codingText(const QNetworkReply *reply)
{
    if (!reply)
        return QByteArray();
    const QByteArray content = reply->rawHeader(QByteArrayLiteral("Content-Encoding"));
    if (!isIdentity(content))
        return "Content-Encoding: " + content.left(80);
    const QByteArray transfer = reply->rawHeader(QByteArrayLiteral("Transfer-Encoding"));
    if (!isPlainTransfer(transfer))
        return "Transfer-Encoding: " + transfer.left(80);
    return QByteArray();
}

} // namespace httpidentity
