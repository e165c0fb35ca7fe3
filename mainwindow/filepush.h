#pragma once
// What a file push tells the receiver on its command port: the announcement
// of the web server's port, and the command that names the file's request
// path and content type. Plain functions, tested on their own; the window's
// doPlayFile sends them (VimblyClientMain_filepush.cpp).

#include <QByteArray>
#include <QString>

namespace filepush {

// The first port tried; the server takes the next free one above it.
const int kFirstPort = 8989;

// The content type of a suffix (lower case, without the dot); empty when unknown.
QString getMimeType(const QString &extension);
// The open-file dialog's filter.
QString fileFilter();
// The path's UTF-8 bytes, every byte but letters, digits and "-._~" as %XX.
QByteArray encodedPath(const QString &path);
// "auth\r\ntest <port> Vimbly \r\n\r\n"
QByteArray announcement(int port);
// "Openfile\r\nOpen /<encoded path> <type> \r\n"
QByteArray openCommand(const QString &path, const QString &type);

} // namespace filepush
