#pragma once
// Catches what the code under test prints on standard output: while an
// object lives, file descriptor 1 goes to a private file; text() flushes and
// returns what was printed since construction (or the last clear()).

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace fake {

class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(1);
        ::dup2(m_file.handle(), 1);
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QByteArray text()
    {
        std::fflush(stdout);
        QFile f(m_file.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        f.seek(m_offset);
        return f.readAll();
    }
    void clear()
    {
        std::fflush(stdout);
        m_offset = QFile(m_file.fileName()).size();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    qint64 m_offset = 0;
};

} // namespace fake
