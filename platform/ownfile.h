#pragma once
// Files the program takes as its own (a partial download and its note): opened
// without following a link and without waiting on a FIFO, and trusted only
// where no other account could have put or changed them.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <sys/types.h>

namespace platform {

// The descriptor of the regular file at path when it is this user's and its
// folder is one no other account may change; else -1. Such a folder is this
// user's or root's, not world-writable, and group-writable only when its group
// is the user's own private group (see isOwnPrivateGroup) and it carries no
// access ACL beyond its mode. The last component is never followed and
// nothing but a regular file is opened for writing. readWrite: opened for
// reading and appending, else for reading. The caller closes it.
int openOwnFile(const QString &path, bool readWrite);

// A new, empty file at path, this user's only (0600), opened for reading and
// appending. Whatever stood at path (a link, a FIFO, another account's file)
// is removed without being opened; -1 when no new file could be made there.
int createOwnFile(const QString &path);

// Whether fd is the file that path names (path itself not followed).
bool isFileAt(int fd, const QString &path);

// The account databases as the folder check reads them. Tests put their own in
// place; the system's answers come from getpwuid, getgrgid, getpwent and
// /etc/nsswitch.conf.
class AccountDirectory {
public:
    virtual ~AccountDirectory() = default;
    // The account's name and primary group; false when unknown.
    virtual bool account(uid_t uid, QByteArray *name, gid_t *primaryGroup) const = 0;
    // The group's name and the members it lists; false when unknown.
    virtual bool group(gid_t gid, QByteArray *name, QList<QByteArray> *members) const = 0;
    // Every account the databases enumerate, with its primary group.
    virtual QList<QPair<uid_t, gid_t>> accounts() const = 0;
    // The name-service configuration's text; null when it cannot be read,
    // empty when there is none.
    virtual QByteArray nameServiceConfig() const = 0;
};

// nullptr puts the system's directory back.
void setAccountDirectory(const AccountDirectory *directory);

// Whether gid is uid's private group: its primary group, named as the account,
// listing no member and no other account's primary group. An enumeration can
// only be trusted whole when accounts and groups come from the local files
// (and systemd's own), so any other source named makes the answer no.
bool isOwnPrivateGroup(gid_t gid, uid_t uid);

// Whether the name-service configuration's passwd and group lines name no
// source but files and systemd.
bool accountsAreLocal(const QByteArray &nsswitch);

} // namespace platform
