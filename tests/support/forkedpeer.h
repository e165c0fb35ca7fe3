#pragma once
// A forked child that becomes another account (all of its ids), does its
// part, says so on a pipe and keeps its sockets until released: the other
// end of a test that asks whose a socket is.
//
//   ForkedPeer peer(65534, [&] { return udpSocket(...) >= 0 ? 0 : 11; });
//   QVERIFY(peer.ready());        // its part is done, its sockets are open
//   ...
//   QCOMPARE(peer.release(), 0);  // it exits; its exit code
//
// The part runs after fork() in a threaded program: only plain system calls
// there. prepare (optional) runs before the ids change, still as root (to
// raise a limit, say); then (optional) runs once ready is said, while the
// test watches (a flood), and the child still waits for its release after.

#include <functional>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ForkedPeer {
public:
    // part returns 0, or an exit code; uid -1 keeps the test's own account.
    ForkedPeer(int uid, const std::function<int()> &part, const std::function<int()> &prepare = {},
               const std::function<int()> &then = {})
    {
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            closeFd(m_ready[1]);
            closeFd(m_release[0]);
            return;
        }
        ::close(m_ready[0]);
        ::close(m_release[1]);
        if (prepare) {
            const int code = prepare();
            if (code != 0)
                ::_exit(code);
        }
        if (uid >= 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(10);
        const int code = part();
        if (code != 0)
            ::_exit(code);
        if (::write(m_ready[1], "r", 1) != 1)
            ::_exit(12);
        if (then) {
            const int after = then();
            if (after != 0)
                ::_exit(after);
        }
        pollfd p{m_release[0], POLLIN, 0};
        ::poll(&p, 1, 120000);
        ::_exit(0);
    }
    ~ForkedPeer() { release(); }
    ForkedPeer(const ForkedPeer &) = delete;
    ForkedPeer &operator=(const ForkedPeer &) = delete;

    pid_t pid() const { return m_pid; }
    // Whether the child has done its part (bounded).
    bool ready(int timeoutMs = 30000)
    {
        if (m_pid <= 0)
            return false;
        char c = 0;
        pollfd p{m_ready[0], POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && ::read(m_ready[0], &c, 1) == 1;
    }
    // Lets it go and reaps it: its exit code, or -1.
    int release()
    {
        if (m_pid <= 0)
            return -1;
        // A byte, not just the close: a peer forked later holds this pipe's end too.
        if (::write(m_release[1], "x", 1) != 1) {
        }
        closeFd(m_release[1]);
        int status = -1;
        const pid_t got = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        closeFd(m_ready[0]);
        return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void closeFd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    pid_t m_pid = -1;
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
};
