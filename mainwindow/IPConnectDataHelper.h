#pragma once
// The connect history: the last five receivers the user reached by typing
// their address, newest last, kept in "nortavia.ini" under
// "/other/ipConnectData" as "ip&name&time" records joined by "^".
//
//   IPConnectDataHelper::instance()->add(ip, name);   // when a typed address connects
//   for (const IPConnectData &d : IPConnectDataHelper::instance()->getList()) ...
//
// "%", "&" and "^" inside a field are written as %25, %26 and %5E, so a
// receiver's name cannot split its record or plant others; fields without
// them are stored exactly as before and old files read the same.
// UI thread only (the store's creation is guarded, the list is not).

#include <QList>
#include <QString>

struct IPConnectData {
    QString name;    // as the connect procedure reported it, possibly empty
    QString ip;
    qint64 time = 0; // milliseconds since 1970-01-01 UTC
};

class IPConnectDataHelper {
public:
    static const int kMaxRecords = 5;

    // The process-wide store, created on first use (it then loads the stored
    // history) and kept until exit.
    static IPConnectDataHelper *instance();

    // Stamps the current time and stores {name, ip, now}.
    void add(QString ip, QString name);
    // Drops every record of the same ip, appends this one, drops the oldest
    // when more than five are held (once per store), writes the list.
    void store(IPConnectData data);
    QList<IPConnectData> getList() const { return m_list; }

    QString readSetting() const;
    void writeSetting(const QString &text) const;
    static QString list2String(const QList<IPConnectData> &list);
    // Replaces the list by the records of text: parts split at "^", fields at
    // "&"; a part of fewer than three fields is skipped, a time that is not a
    // number reads 0, fields past the third are ignored.
    void parseString(const QString &text);
    static QList<IPConnectData> parseRecords(const QString &text);
    // Reads the stored history again.
    void reload();

    IPConnectDataHelper();

private:
    QList<IPConnectData> m_list;
};
