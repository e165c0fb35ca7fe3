/*
 * Counts refusals and logs them as warnings: each note either flushes at once or leaves the count
 * for the timer to flush.
 */
#include "localapi/refusalline.h"

#include "kits/logger.h"

namespace {
// At most one line in this time, whoever sends.
const qint64 kLineEveryMs = 1000;
} // namespace

RefusalLine::RefusalLine(QString who, QString what) : m_who(std::move(who)), m_what(std::move(what))
{
    m_due.setSingleShot(true);
    m_due.setTimerType(Qt::PreciseTimer); // a coarse one may fire early
    QObject::connect(&m_due, &QTimer::timeout, [this] { writeWhenDue(); });
}

RefusalLine::~RefusalLine()
{
    flush();
}

void RefusalLine::note(const QString &reason)
{
    m_lastReason = reason;
    ++m_since;
    writeWhenDue();
}

void RefusalLine::writeWhenDue()
{
    // Before the first line a full interval counts as passed, so nothing waits; 300 ms after a
    // line, the timer gets the remaining 700.
    const qint64 since = m_lastLine.isValid() ? m_lastLine.elapsed() : kLineEveryMs;
    if (since >= kLineEveryMs)
        flush();
    else if (!m_due.isActive())
        m_due.start(int(kLineEveryMs - since));
}

void RefusalLine::flush()
{
    m_due.stop();
    if (m_since == 0)
        return;
    if (m_since == 1)
        LOG_WARN().noquote() << QStringLiteral("%1: refused a %2 %3").arg(m_who, m_what, m_lastReason);
    else
        LOG_WARN().noquote() << QStringLiteral("%1: refused %2 %3s since the last line, the last %4")
                                    .arg(m_who)
                                    .arg(m_since)
                                    .arg(m_what, m_lastReason);
    // Count and clock restart only after a line is written, so an empty flush does not put off the
    // next refusal.
    m_since = 0;
    m_lastLine.start();
}
