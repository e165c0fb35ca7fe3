/*
 * Puts itself in place as the process-wide injector, stores each call as an InputRecord and, with
 * passThrough, then hands it to the injector it replaced. The records sit under a mutex, so a test
 * may read them while another thread injects.
 */
#include "platform/fake/input_recorder.h"

namespace platform {

RecordingInjector::RecordingInjector(bool passThrough)
{
    // Read before installing itself, or it would forward to itself without end. Without
    // passThrough m_next stays null, and the destructor then restores the default.
    if (passThrough)
        m_next = inputInjector();
    setInputInjector(this);
}

RecordingInjector::~RecordingInjector()
{
    // An injector installed later is left in place.
    if (inputInjector() == this)
        setInputInjector(m_next);
}

void RecordingInjector::add(const InputRecord &r)
{
    QMutexLocker lock(&m_mutex);
    m_records.append(r);
}

void RecordingInjector::mouseEvent(unsigned flags, int x, int y, int wheelData)
{
    InputRecord r;
    r.kind = InputRecord::Mouse;
    r.flags = flags;
    r.x = x;
    r.y = y;
    r.wheelData = wheelData;
    add(r);
    if (m_next)
        m_next->mouseEvent(flags, x, y, wheelData);
}

void RecordingInjector::keyEvent(quint8 virtualKey, quint8 scanCode, unsigned flags)
{
    InputRecord r;
    r.kind = InputRecord::Key;
    r.virtualKey = virtualKey;
    r.scanCode = scanCode;
    r.flags = flags;
    add(r);
    if (m_next)
        m_next->keyEvent(virtualKey, scanCode, flags);
}

void RecordingInjector::unicodeEvent(quint16 unit, bool down)
{
    InputRecord r;
    r.kind = InputRecord::Unicode;
    r.unit = unit;
    r.down = down;
    add(r);
    if (m_next)
        m_next->unicodeEvent(unit, down);
}

bool RecordingInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    InputRecord r;
    r.kind = InputRecord::Touch;
    r.contacts = contacts;
    add(r);
    if (m_next)
        m_next->injectTouch(contacts);
    // Success is reported whatever the next injector answers.
    return true;
}

QList<InputRecord> RecordingInjector::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

int RecordingInjector::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_records.size();
}

void RecordingInjector::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

} // namespace platform
