#pragma once
// Counts what the process reads from chosen files. A test program that lists
// interpose/filereadcount.cpp among its sources gets a read() of its own in
// front of the C library's, for every caller in the process (Qt's file reads
// go through it): each call is passed on as the system call, and the bytes
// read from a watched file are added up. (It lies apart from the support
// library so that no other program takes it in by calling read.)

#include <QString>
#include <QtGlobal>

namespace filereadcount {

// Starts counting the reads of the file at path (which must exist), and of
// the file it becomes when moved aside to path + ".too-big"; from 0.
void watch(const QString &path);
// The bytes read so far from the watched file (both names).
qint64 bytesRead(const QString &path);

} // namespace filereadcount
