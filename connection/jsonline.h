#pragma once
// The line form of the JSON messages exchanged with a receiver, and a reader
// that turns a byte stream into whole lines.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// The framework's indented form with every line feed removed and one appended:
// {    "a": 1,    "b": 2}\n (members in ascending key order).
QByteArray toJsonLine(const QJsonObject &object);
// The same for bytes already in the indented form.
QByteArray toJsonLine(const QByteArray &indented);

// A received value as an integer by the framework's variant rules (a number to
// the nearest integer, a numeric text parsed, true as 1, anything else 0).
// Numbers outside the int range give 0.
int jsonValueToInt(const QJsonValue &value);

// Collects the bytes of one connection and hands out complete lines. A line
// ends at a line feed; a final line without one is handed out as soon as it
// holds a whole JSON object, so a peer that omits the last line feed is still
// understood (the rest is scanned once, so it is parsed at most once, when
// its outermost object closes). Each line is cut at its first zero byte. A
// line longer than maxLineBytes is dropped (and counted) instead of being
// buffered.
class JsonLineReader {
public:
    static constexpr int kDefaultMaxLineBytes = 64 * 1024;

    explicit JsonLineReader(int maxLineBytes = kDefaultMaxLineBytes);

    // Adds received bytes; returns the lines completed by them, without line feeds.
    QList<QByteArray> append(const QByteArray &bytes);
    // Forgets any partial line (a new connection).
    void clear();

    int droppedLines() const { return m_dropped; }
    int pendingBytes() const { return m_pending.size(); }

private:
    void finishLine(QByteArray line, QList<QByteArray> &out);
    void resetScan();
    // Scans the new bytes of the pending rest; true when it has become one
    // whole object (the rest before its NUL, if any), to be parsed now.
    bool restMayBeWhole();

    int m_maxLineBytes;
    QByteArray m_pending;
    bool m_skipping = false; // inside an over-long line, dropping up to its end
    int m_dropped = 0;
    // The scan of the pending rest: how far, the nesting depth, inside a
    // text (after a backslash), and whether it can no longer be one object.
    int m_scanned = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_settled = false;
};
