/*
 * Serves version queries from an override guarded by one mutex, or from OsVersion's defaults while
 * none is set.
 */
#include "platform/osversion.h"

#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
bool g_overridden = false;
OsVersion g_version;
bool g_queryMissing = false;
} // namespace

OsVersion osVersion()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_overridden ? g_version : OsVersion();
}

bool isWindows8OrLater()
{
    const OsVersion v = osVersion();
    // Major decides first, then minor: 10.0 passes here, 6.1 fails and 6.3 passes at the next
    // test.
    if (v.major != 6)
        return v.major > 6;
    if (v.minor != 2)
        return v.minor > 2;
    return v.servicePack >= 0;
}

bool isVersionQueryMissing()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_overridden && g_queryMissing;
}

void setOsVersionForTests(const OsVersion &v, bool queryMissing)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overridden = true;
    g_version = v;
    g_queryMissing = queryMissing;
}

void resetOsVersionForTests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The stored version and query flag stay behind, but both readers ignore them once this is
    // false.
    g_overridden = false;
}

} // namespace platform
