#include "platform/threadstack.h"

#include <QThread>

#include <csignal>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// As large as the main thread's: the handler walks the stack and writes the
// dump. Pages are only touched when a signal runs on it.
const size_t kStackSize = 128 * 1024;

class ThreadSignalStack {
public:
    ThreadSignalStack()
    {
        stack_t current;
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return; // the thread has one already (the main thread's)
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        // A guard page below, so an overflow of the handler itself faults
        // instead of writing into whatever lies there.
        void *area = ::mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                            -1, 0);
        if (area == MAP_FAILED)
            return;
        ::mprotect(area, page, PROT_NONE);
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = static_cast<char *>(area) + page;
        ss.ss_size = kStackSize;
        if (::sigaltstack(&ss, nullptr) != 0) {
            ::munmap(area, kStackSize + page);
            return;
        }
        m_area = area;
        m_size = kStackSize + page;
    }
    ~ThreadSignalStack()
    {
        if (!m_area)
            return;
        stack_t off;
        std::memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_area, m_size);
    }
    ThreadSignalStack(const ThreadSignalStack &) = delete;
    ThreadSignalStack &operator=(const ThreadSignalStack &) = delete;

private:
    void *m_area = nullptr;
    size_t m_size = 0;
};

} // namespace

void ensureAlternateSignalStack()
{
    // Built on the thread's first call, destroyed as the thread ends.
    thread_local ThreadSignalStack stack;
    (void)stack;
}

void giveAlternateSignalStack(QThread *thread)
{
    QObject::connect(thread, &QThread::started, thread, [] { ensureAlternateSignalStack(); },
                     Qt::DirectConnection);
}

} // namespace platform
