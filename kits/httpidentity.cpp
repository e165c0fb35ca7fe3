#include "kits/httpidentity.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace httpidentity {

namespace {

const char kGuardName[] = "httpidentity.guard";
// What Qt holds of a guarded reply between two reads.
const qint64 kReadBuffer = 64 * 1024;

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

class BodyGuard : public QObject {
public:
    BodyGuard(QNetworkReply *reply, qint64 maxBytes) : QObject(reply), m_reply(reply), m_max(maxBytes)
    {
        setObjectName(QLatin1String(kGuardName));
    }

    void lookAtHeader()
    {
        if (m_refusal != Refusal::None)
            return;
        if (isEncoded(m_reply)) {
            refuse(Refusal::Encoded);
            return;
        }
        bool known = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > m_max)
            refuse(Refusal::TooLarge);
    }

    // Takes what Qt holds; reads one byte more than there is room for, so an
    // overflow is seen without taking it.
    void take()
    {
        lookAtHeader();
        while (m_refusal == Refusal::None && m_reply && m_reply->bytesAvailable() > 0) {
            const qint64 room = m_max - m_kept.size();
            const QByteArray part = m_reply->read(qMin(m_reply->bytesAvailable(), room + 1));
            if (part.isEmpty())
                break;
            if (part.size() > room) {
                refuse(Refusal::TooLarge);
                return;
            }
            m_kept += part;
        }
    }

    Refusal refusal() const { return m_refusal; }
    QByteArray kept() const { return m_refusal == Refusal::None ? m_kept : QByteArray(); }

private:
    void refuse(Refusal why)
    {
        m_refusal = why;
        m_kept.clear();
        m_kept.squeeze();
        // Finishes the reply (with OperationCanceledError) before this returns.
        if (m_reply && m_reply->isRunning())
            m_reply->abort();
    }

    QPointer<QNetworkReply> m_reply;
    const qint64 m_max;
    QByteArray m_kept;
    Refusal m_refusal = Refusal::None;
};

BodyGuard *guardOf(const QNetworkReply *reply)
{
    if (!reply)
        return nullptr;
    return dynamic_cast<BodyGuard *>(
        reply->findChild<QObject *>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly));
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

void guard(QNetworkReply *reply, qint64 maxBytes)
{
    if (!reply || guardOf(reply))
        return;
    auto *g = new BodyGuard(reply, qMax<qint64>(0, maxBytes));
    // Taken at each arrival, so Qt never holds more than its small buffer.
    reply->setReadBufferSize(kReadBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, g, [g] { g->lookAtHeader(); });
    QObject::connect(reply, &QNetworkReply::readyRead, g, [g] { g->take(); });
}

Refusal refusal(const QNetworkReply *reply)
{
    BodyGuard *g = guardOf(reply);
    if (!g)
        return isEncoded(reply) ? Refusal::Encoded : Refusal::None;
    g->lookAtHeader();
    return g->refusal();
}

QByteArray body(QNetworkReply *reply)
{
    BodyGuard *g = guardOf(reply);
    if (!g)
        return QByteArray();
    g->take();
    return g->kept();
}

} // namespace httpidentity
