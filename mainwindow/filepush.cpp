/*
 * Looks up a file's content type by its suffix and supplies the patterns of the open-file dialog.
 * The types are written as rows of one type and its suffixes; the first lookup turns them into a
 * hash from suffix to type, which later lookups share. The dialog's patterns are a separate list,
 * so a new suffix has to be added in both places to be offered and typed.
 */
#include "mainwindow/filepush.h"

#include <QHash>

namespace filepush {

namespace {
struct Group {
    const char *type;
    // Lower-case suffixes with exactly one space between them: the split keeps empty parts, so a
    // doubled space would put an empty key into the hash.
    const char *extensions;
};

// By type; an extension listed twice keeps its first type.
const Group kTypes[] = {
    {"audio/cedara", "mp1 mp2 ra m4r omg dts ac3 flac ape"},
    {"application/x-android-drm-fl", "fl"},
    {"video/cedarx", "flv f4v vob pmp 3dm 3dv"},
    {"video/3gpp", "3gp 3gpp"},
    {"video/3gpp2", "3g2 3gpp2"},
    {"application/vnd.android.package-archive", "apk"},
    {"video/x-ms-asf", "asf"},
    {"audio/aac", "aac"},
    {"audio/amr", "amr"},
    {"audio/amr-wb", "awb"},
    {"video/x-msvideo", "avi"},
    {"image/bmp", "bmp"},
    {"image/gif", "gif"},
    {"image/jpeg", "jpeg jpg"},
    {"image/png", "png"},
    {"image/vnd.wap.wbmp", "wbmp"},
    {"image/webp", "webp"},
    {"text/plain", "c conf cpp h java log prop rc sh txt xml"},
    {"text/csv", "csv"},
    {"text/html", "htm html"},
    {"application/msword", "doc docx"},
    {"application/msexcel", "xls xlsx"},
    {"application/vnd.ms-powerpoint", "pps ppt pptx"},
    {"application/pdf", "pdf"},
    {"application/rtf", "rtf"},
    {"application/vnd.ms-works", "wps"},
    {"application/vnd.ms-wpl", "wpl"},
    {"application/vnd.ms-outlook", "msg"},
    {"application/epub", "epub"},
    {"application/fb2", "fb2"},
    {"application/x-gtar", "gtar"},
    {"application/x-gzip", "gz"},
    {"application/x-tar", "tar"},
    {"application/x-compressed", "tgz"},
    {"application/x-rar-compressed", "rar"},
    {"application/x-compress", "z"},
    {"application/zip", "zip"},
    {"application/x-javascript", "js"},
    {"application/vnd.mpohun.certificate", "mpc"},
    {"audio/x-mpegurl", "m3u"},
    {"application/vnd.apple.mpegurl", "m3u8"},
    {"audio/x-scpls", "pls"},
    {"audio/mp4a-latm", "m4a m4b m4p"},
    {"audio/x-mpeg", "mp3 ogg oga"},
    {"audio/mpeg", "mpga"},
    {"audio/x-matroska", "mka"},
    {"audio/x-wav", "wav"},
    {"audio/x-ms-wma", "wma"},
    {"audio/x-pn-realaudio", "ram rm"},
    {"audio/midi", "mid midi xmf rtttl rtx ota mxmf"},
    {"audio/sp-midi", "smf"},
    {"audio/imelody", "imy"},
    {"video/vnd.mpegurl", "m4u"},
    {"video/x-m4v", "m4v"},
    {"video/quicktime", "mov"},
    {"video/mp4", "mp4 mpg4"},
    {"video/mpeg", "mpe mpeg mpg"},
    {"video/ogg", "ogv"},
    {"video/vnd.rn-realvideo", "rmvb"},
    {"video/mp2ts", "ts tp m2ts"},
    {"video/webm", "webm"},
    {"video/x-ms-wmv", "wmv"},
    {"video/*", "mkv"},
};

const QHash<QString, QString> &table()
{
    // Built on the first call and constant afterwards; the language runs this initialiser once
    // even when threads race for it.
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        // Rows are taken in order and a suffix already present is skipped, because insert would
        // overwrite it and let the last row win. The row "jpeg jpg" gives two entries, both
        // image/jpeg.
        for (const Group &g : kTypes)
            for (const QString &e : QString::fromLatin1(g.extensions).split(QLatin1Char(' ')))
                if (!h.contains(e))
                    h.insert(e, QString::fromLatin1(g.type));
        return h;
    }();
    return t;
}
} // namespace

QString getMimeType(const QString &extension)
{
    if (extension.isEmpty())
        return QString();
    // The match is case-sensitive, so "jpg" gives image/jpeg but "JPG" an empty string; value adds
    // no entry for an unknown suffix.
    return table().value(extension);
}

QString fileFilter()
{
    return QStringLiteral("*.txt *.pdf *.c *.htm *.html *.doc *.docx *.xml *.xls *.xlsx *.ppt *.pptx ") + QLatin1Char(' ')
           + QStringLiteral("*.jpg *.gif *.bmp *.png *.jpeg") + QLatin1Char(' ')
           + QStringLiteral("*.mp3 *.ra *.m4r *.ogg *.flac *.aac *.dts *.amr") + QLatin1Char(' ')
           + QStringLiteral("*.flv *.f4v *.pmp *.3gp *.mov *.3gpp *.asf *.avi *.m4v *.mov *.mpe *.mpeg *.rmvb *.ts "
                            "*.tp *.m2ts *.wmv *.mp4 *.mkv");
}

} // namespace filepush
