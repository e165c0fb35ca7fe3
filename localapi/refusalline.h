#pragma once
// The warning line of a listener that refuses what strangers send it: a
// flood could repeat it without end, so the first refusal is written at
// once and the next ones at most once a second, as their count and the
// last one's reason:
//   "<who>: refused a <what> <reason>"
//   "<who>: refused <n> <what>s since the last line, the last <reason>"
// Made, used and destroyed in one thread with an event loop (its timer
// writes a line that is due); the destructor writes what is left.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class RefusalLine {
public:
    RefusalLine(QString who, QString what);
    ~RefusalLine();
    RefusalLine(const RefusalLine &) = delete;
    RefusalLine &operator=(const RefusalLine &) = delete;

    // One refusal; reason follows the noun ("from port 4242 of another user (uid 1001)").
    void note(const QString &reason);
    // Writes the refusals not yet counted in a line.
    void flush();

private:
    void writeWhenDue();

    const QString m_who, m_what;
    QTimer m_due; // the next line, while one is due
    QElapsedTimer m_lastLine;
    qint64 m_since = 0;
    QString m_lastReason;
};
