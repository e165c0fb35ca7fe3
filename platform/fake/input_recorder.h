#pragma once
// A recording input injector for tests: keeps every call instead of (or as
// well as) injecting it. Install it with platform::setInputInjector.

#include "platform/input.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QVector>

namespace platform {

struct InputRecord {
    enum Kind { Mouse, Key, Unicode, Touch } kind = Mouse;
    unsigned flags = 0;       // mouse or key flags
    int x = 0, y = 0;         // mouse pixels
    int wheelData = 0;
    quint8 virtualKey = 0, scanCode = 0;
    quint16 unit = 0;
    bool down = false;        // unicode
    QVector<TouchContact> contacts;
};

class RecordingInjector : public InputInjector {
public:
    // passThrough: also hand each call to the injector that was active before.
    explicit RecordingInjector(bool passThrough = false);
    ~RecordingInjector() override;

    void mouseEvent(unsigned flags, int x, int y, int wheelData) override;
    void keyEvent(quint8 virtualKey, quint8 scanCode, unsigned flags) override;
    void unicodeEvent(quint16 unit, bool down) override;
    bool touchAvailable() const override { return m_touch; }
    bool injectTouch(const QVector<TouchContact> &contacts) override;

    void setTouchAvailable(bool on) { m_touch = on; }
    QList<InputRecord> records() const;
    int count() const;
    void clear();

private:
    void add(const InputRecord &r);
    InputInjector *m_next = nullptr;
    bool m_touch = true;
    mutable QMutex m_mutex;
    QList<InputRecord> m_records;
};

} // namespace platform
