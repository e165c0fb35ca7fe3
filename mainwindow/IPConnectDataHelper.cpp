/*
 * Holds the history in memory and mirrors it to one INI value. Loading runs from readSetting
 * through parseString to parseRecords; saving runs from add through store and list2String to
 * writeSetting, and rewrites the whole list each time. The order of the list is the age order, so
 * trimming takes from the front and no times are compared.
 */
#include "mainwindow/IPConnectDataHelper.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <atomic>

namespace {

const char kKey[] = "/other/ipConnectData";

std::atomic<IPConnectDataHelper *> g_helper{nullptr};
QMutex g_helperMutex;

// "%" itself is escaped so that decoding is exact: a name holding the literal text "%26" is
// written as "%2526" and reads back as "%26", not as "&".
QString encodeField(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('&'))
            out += QLatin1String("%26");
        else if (c == QLatin1Char('^'))
            out += QLatin1String("%5E");
        else
            out += c;
    }
    return out;
}

// Only the three escapes the writer makes are undone; any other "%" stays.
QString decodeField(const QString &field)
{
    if (!field.contains(QLatin1Char('%')))
        return field;
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Near the end this is shorter than three characters and matches no escape, so a trailing
        // "%" is copied as it is.
        const QStringRef code = field.midRef(i, 3);
        if (code.compare(QLatin1String("%25"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('%');
            // With the loop's own step this passes the whole escape, so a decoded "%" is never
            // read again as the start of another one.
            i += 2;
        } else if (code.compare(QLatin1String("%26"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('&');
            i += 2;
        } else if (code.compare(QLatin1String("%5E"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('^');
            i += 2;
        } else {
            out += field.at(i);
        }
    }
    return out;
}

} // namespace

IPConnectDataHelper *IPConnectDataHelper::instance()
{
    IPConnectDataHelper *helper = g_helper.load();
    if (helper)
        return helper;
    QMutexLocker lock(&g_helperMutex);
    // Checked again under the lock, since another thread may have created the store between the
    // first load and the lock. Once the pointer is set, calls return above without locking.
    helper = g_helper.load();
    if (!helper) {
        helper = new IPConnectDataHelper;
        g_helper.store(helper);
    }
    return helper;
}

IPConnectDataHelper::IPConnectDataHelper()
{
    // Each instance loads its own copy of the list; a second one would not notice what the first
    // stores until it reloads.
    parseString(readSetting());
}

void IPConnectDataHelper::add(QString ip, QString name)
{
    IPConnectData data;
    data.name = name;
    data.ip = ip;
    data.time = QDateTime::currentMSecsSinceEpoch();
    store(data);
}

void IPConnectDataHelper::store(IPConnectData data)
{
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).ip == data.ip) {
            m_list.removeAt(i);
            // The next record has moved into this index, so the loop must look at it again.
            --i;
        }
    }
    m_list.append(data);
    // With five held, a new address makes six and the oldest goes. A known address was removed
    // above, so four plus one stays at five and nothing is lost.
    if (m_list.size() > kMaxRecords)
        m_list.removeFirst();
    writeSetting(list2String(m_list));
}

QString IPConnectDataHelper::readSetting() const
{
    return readIniValue(platform::nortaviaIniPath(), QLatin1String(kKey), QString()).toString();
}

void IPConnectDataHelper::writeSetting(const QString &text) const
{
    writeIniValue(platform::nortaviaIniPath(), QLatin1String(kKey), text);
}

QString IPConnectDataHelper::list2String(const QList<IPConnectData> &list)
{
    QString text;
    for (const IPConnectData &d : list) {
        text += encodeField(d.ip) + QLatin1Char('&') + encodeField(d.name) + QLatin1Char('&')
                + QString::number(d.time) + QLatin1Char('^');
    }
    // Each record ends in "^", and the last one is cut: "a&b&1^c&d&2^" becomes "a&b&1^c&d&2". An
    // empty list stays an empty string.
    if (!text.isEmpty())
        text.chop(1);
    LOG_DEBUG() << "IPConnectDataHelper::list2String" << " string:" << text;
    return text;
}

QList<IPConnectData> IPConnectDataHelper::parseRecords(const QString &text)
{
    QList<IPConnectData> list;
    if (text.isEmpty())
        return list;
    for (const QString &part : text.split(QLatin1Char('^'))) {
        // Split before decoding, so an escaped "&" inside a name does not count as a separator.
        const QStringList fields = part.split(QLatin1Char('&'));
        if (fields.size() < 3)
            continue;
        IPConnectData d;
        d.ip = decodeField(fields.at(0));
        d.name = decodeField(fields.at(1));
        bool ok = false;
        d.time = fields.at(2).toLongLong(&ok);
        if (!ok)
            d.time = 0;
        list.append(d);
    }
    return list;
}

void IPConnectDataHelper::parseString(const QString &text)
{
    m_list = parseRecords(text);
}

void IPConnectDataHelper::reload()
{
    // Replaces the list in memory; nothing is merged.
    parseString(readSetting());
}
