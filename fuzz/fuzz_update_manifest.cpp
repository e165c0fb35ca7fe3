// Any reply the update service may give, and any Content-Range a download
// server may send, through the readers that judge them.
#include "update/httprange.h"
#include "update/updatemanifest.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Builds one QByteArray that feeds both the manifest reader and the Content-Range reader
    // below, so a single input exercises the two.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    const UpdateManifest m = parseUpdateManifest(bytes);
    // A reply that is neither accepted nor refused must leave needUpdate false, versionCode 0 and
    // packageUrl empty, so nothing half-read can be acted on.
    if (m.status != UpdateManifest::Ok && m.status != UpdateManifest::Refused
        && (m.needUpdate || m.versionCode != 0 || !m.packageUrl.isEmpty()))
        std::abort();
    // Ok must coincide with code 0 in a reply that parsed as an object: Ok with code 5 aborts, and
    // so does Refused with code 0.
    if ((m.status == UpdateManifest::Ok) != (m.code == 0 && m.status != UpdateManifest::NotJson
                                              && m.status != UpdateManifest::NotObject))
        std::abort();
    if (m.packageUrl != m.packageUrl.trimmed())
        std::abort();
    (void)releaseText(m.updateInfo);
    (void)releaseText(QString::fromUtf8(bytes));
    const QUrl url(m.packageUrl);
    if (isAllowedUpdateUrl(url) && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        std::abort();
    if (digestMatches(bytes.left(32), m.md5Code) && !isDigestText(m.md5Code))
        std::abort();

    const ContentRange r = parseContentRange(bytes);
    // last is inclusive, so first 0 and last 9 need a total of at least 10; a negative total skips
    // that comparison.
    if (r.first >= 0 && (r.last < r.first || (r.total >= 0 && r.total <= r.last)))
        std::abort();
    if (r.first < 0 && (r.last != -1 || r.total != -1))
        std::abort();
    return 0;
}
