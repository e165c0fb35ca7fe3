#pragma once
// Files the program takes as its own (a partial download and its note): opened
// without following a link and without waiting on a FIFO, and trusted only
// where no other account could have put or changed them.

#include <QString>

namespace platform {

// The descriptor of the regular file at path when it is this user's and its
// folder is one no other account may change (this user's or root's, neither
// group- nor world-writable); else -1. The last component is never followed and
// nothing but a regular file is opened for writing. readWrite: opened for
// reading and appending, else for reading. The caller closes it.
int openOwnFile(const QString &path, bool readWrite);

// A new, empty file at path, this user's only (0600), opened for reading and
// appending. Whatever stood at path (a link, a FIFO, another account's file)
// is removed without being opened; -1 when no new file could be made there.
int createOwnFile(const QString &path);

// Whether fd is the file that path names (path itself not followed).
bool isFileAt(int fd, const QString &path);

} // namespace platform
