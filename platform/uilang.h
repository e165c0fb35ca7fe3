#pragma once
// The user's interface language as a Windows language identifier (LANGID).

#include <QString>

namespace platform {

// From the locale the user's environment names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
quint16 userDefaultUILanguage();
// "ja_JP" -> 0x0411; a bare language ("ja") takes its main country; 0x0409 when unknown.
quint16 languageIdForLocaleName(const QString &name);

} // namespace platform
