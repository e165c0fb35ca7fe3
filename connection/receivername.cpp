#include "connection/receivername.h"

QString cleanReceiverName(const QString &name)
{
    QString out;
    out.reserve(qMin(name.size(), kMaxReceiverNameLength));
    for (const QChar c : name) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            continue;
        out.append(c);
        if (out.size() >= kMaxReceiverNameLength)
            break;
    }
    // A cut between the two halves of one character drops the first half too.
    if (out.size() >= kMaxReceiverNameLength && out.at(out.size() - 1).isHighSurrogate())
        out.chop(1);
    return out;
}
