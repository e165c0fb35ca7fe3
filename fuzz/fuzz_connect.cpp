// Any answer a receiver may give on its command port, fed to the reply
// readers piece by piece as TCP might deliver it; and the same bytes as text
// typed into the messages the client builds, which must keep their lines.
#include "connection/commandport.h"
#include "connection/receivername.h"

#include <cstddef>
#include <cstdint>

using namespace commandport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the segment size; the rest is the reply.
    const int segment = 1 + data[0] % 64;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), int(size - 1));

    for (ReplyKind kind : {ReplyKind::Keyword, ReplyKind::Json}) {
        QByteArray got;
        for (int at = 0; at < all.size(); at += segment) {
            got += all.mid(at, segment);
            if (isReplyComplete(got, kind, "success"))
                break;
        }
        if (got.contains('\0') && !isReplyComplete(got, kind, "success"))
            __builtin_trap();
        Reply reply;
        reply.bytes = got;
        reply.tooLong = got.size() > kMaxReplyBytes;
        (void)reply.contains(QStringLiteral("password"));
        (void)reply.logText();
        ServerInfo info;
        if (parseServerInfo(reply, &info)) {
            if (reply.tooLong || info.name.contains(QLatin1Char('"')) || info.feature.contains(QLatin1Char('"')))
                __builtin_trap();
            if (info.name.size() > kMaxReceiverNameLength)
                __builtin_trap();
            for (const QChar c : info.name)
                if (c.category() == QChar::Other_Control)
                    __builtin_trap();
        }
        if (replyText(got).contains(QChar(0)))
            __builtin_trap();
        if (parseExtraInfo(reply).contains(QLatin1Char('"')))
            __builtin_trap();
    }

    // Typed text never adds a line of its own, whatever the encoding.
    const QString typed = QString::fromUtf8(all);
    auto lines = [](const QByteArray &b, int n) {
        return b.count('\n') == n && b.count('\r') == n && b.count("\r\n") == n && !b.contains('\0');
    };
    for (Encoding e : {Encoding::Latin1, Encoding::Locale, Encoding::Utf8})
        if (!lines(checkPasswordRequest(typed, e), 3) || !lines(request(typed, {typed, typed}, e), 4))
            __builtin_trap();
    if (!lines(keepAliveRequest(typed), 2) || !lines(inputContentCommand(typed), 4))
        __builtin_trap();
    return 0;
}
