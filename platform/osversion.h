#pragma once
// The Windows version the client's version checks compare against. This
// system answers as a current Windows 10, so the branches for recent Windows
// run; tests can pretend to be an older one.

namespace platform {

struct OsVersion {
    int major = 10;
    int minor = 0;
    int build = 19045;
    int servicePack = 0;
};

OsVersion osVersion();
// Version 6.2 (Windows 8) or later, service pack 0 compared as well.
bool isWindows8OrLater();
// False: the system's version query exists here.
bool isVersionQueryMissing();

// For tests: answer with v (and whether the version query is missing) until reset.
void setOsVersionForTests(const OsVersion &v, bool queryMissing = false);
void resetOsVersionForTests();

} // namespace platform
