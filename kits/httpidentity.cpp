#include "kits/httpidentity.h"

#include <QList>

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

bool isIdentity(const QByteArray &contentEncoding)
{
    return onlyTokens(contentEncoding, QByteArrayLiteral("identity"), QByteArrayLiteral("identity"));
}

bool isPlainTransfer(const QByteArray &transferEncoding)
{
    return onlyTokens(transferEncoding, QByteArrayLiteral("chunked"), QByteArrayLiteral("identity"));
}

} // namespace httpidentity
