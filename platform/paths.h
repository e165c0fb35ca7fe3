#pragma once
// Where the client keeps its files. Each Windows folder the program knows of
// maps to its XDG counterpart here, and only here.

#include <QString>

namespace platform {

// The per-user data folder (settings.ini, nortavia.ini, the log, crash dumps).
// Created on demand, and kept 0700.
QString userDataDir();
// The application-data folder that holds "Vimbly.ini".
QString appDataConfigDir();
// The annotation store's folder, "nortaviaClient" in the user's configuration
// folder (per user: a folder shared by all users would be writable by all).
QString annotationStoreDir();
// Where annotation pictures are proposed: "<pictures>/VimblyBoard/" (per user,
// for pictures of the whole screen). Not created here.
QString annotationPictureDir();
// The per-user runtime folder (single-instance marker and socket). Without
// the system's, "<temp>/nortavia-<uid>", made 0700; empty when that one is
// another user's or not a plain folder of this user's.
QString runtimeDir();
// The user's download folder (downloaded updates, received files). Created on demand.
QString downloadDir();
// The user's desktop folder (desktop shortcuts). Created on demand.
QString desktopDir();

// "<userDataDir>/settings.ini" and "<userDataDir>/nortavia.ini", created empty
// 0600 when missing and kept 0600.
QString settingsIniPath();
QString nortaviaIniPath();
// The log file "<userDataDir>/nortavia.txt".
QString logFilePath();

} // namespace platform
