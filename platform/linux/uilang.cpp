#include "platform/uilang.h"

#include <QProcessEnvironment>

namespace platform {

namespace {
struct LocaleId {
    const char *name;
    quint16 id;
};

// Locale names and their Windows language identifiers. A bare language
// stands for its first entry here.
const LocaleId kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"ja_JP", 0x0411}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"ru_RU", 0x0419}, {"id_ID", 0x0421}, {"vi_VN", 0x042A},
    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A},
    {"es_PA", 0x180A}, {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A},
    {"es_PE", 0x280A}, {"es_AR", 0x2C0A}, {"es_EC", 0x300A}, {"es_CL", 0x340A},
    {"es_UY", 0x380A}, {"es_PY", 0x3C0A}, {"es_BO", 0x400A}, {"es_SV", 0x440A},
    {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A}, {"es_US", 0x540A},
    {"de_DE", 0x0407}, {"fr_FR", 0x040C}, {"it_IT", 0x0410}, {"ko_KR", 0x0412},
    {"ar_SA", 0x0401}, {"nl_NL", 0x0413}, {"tr_TR", 0x041F}, {"th_TH", 0x041E},
};
} // namespace

quint16 languageIdForLocaleName(const QString &raw)
{
    // "pt_BR.UTF-8@euro" -> "pt_BR"; "zh-TW" -> "zh_TW".
    QString name = raw.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString language = name.section(QLatin1Char('_'), 0, 0).toLower();
    const QString country = name.section(QLatin1Char('_'), 1, 1).toUpper();
    const QString full = country.isEmpty() ? QString() : language + QLatin1Char('_') + country;
    if (!full.isEmpty()) {
        for (const LocaleId &l : kLocales)
            if (full == QLatin1String(l.name))
                return l.id;
    }
    // No country, or one we do not list: the language's main entry.
    for (const LocaleId &l : kLocales)
        if (QString::fromLatin1(l.name).section(QLatin1Char('_'), 0, 0) == language)
            return l.id;
    return 0x0409;
}

quint16 userDefaultUILanguage()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first of these that is set names the messages' language, as gettext reads them.
    QString name = env.value(QStringLiteral("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!name.isEmpty())
            break;
        name = env.value(QLatin1String(var));
    }
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")
        || name.startsWith(QLatin1String("C.")))
        return 0x0409;
    return languageIdForLocaleName(name);
}

} // namespace platform
