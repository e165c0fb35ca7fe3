#pragma once
// A bounded queue between two threads: put waits while it is full, take
// waits while it is empty. A full queue holds the producer back instead of
// growing. close() wakes both sides for good, so a thread waiting on an
// empty queue can be stopped.

#include <condition_variable>
#include <deque>
#include <mutex>

namespace avkit {

template <typename T>
class BlockingQueue {
public:
    explicit BlockingQueue(int capacity) : m_capacity(capacity > 0 ? capacity : 1) {}
    BlockingQueue(const BlockingQueue &) = delete;
    BlockingQueue &operator=(const BlockingQueue &) = delete;

    // Appends, waiting while the queue holds capacity items; false once closed.
    bool put(T item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_closed || int(m_items.size()) < m_capacity; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // Takes the first item, waiting while the queue is empty; false once
    // closed (items still queued are then given up).
    bool take(T *out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_closed)
            return false;
        *out = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return true;
    }

    // Drops every item; a waiting producer goes on.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.clear();
        m_notFull.notify_all();
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_items.clear();
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

    int size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_items.size());
    }
    int capacity() const { return m_capacity; }

private:
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<T> m_items;
    bool m_closed = false;
};

} // namespace avkit
