#pragma once
// What a file push offers: the open-file dialog's filter and the content type
// of a file. The window's doPlayFile hands both to its ReceiverSession, which
// sends the push's messages (connection/commandport.h).

#include <QString>

namespace filepush {

// The first port tried; the server takes the next free one above it.
const int kFirstPort = 8989;

// The content type of a suffix (lower case, without the dot); empty when unknown.
QString getMimeType(const QString &extension);
// The open-file dialog's filter.
QString fileFilter();

} // namespace filepush
