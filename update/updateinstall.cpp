/*
 * Opens the downloaded file and ends the program, with the ending routed through one replaceable
 * handler that the update windows use as well.
 */
#include "update/updateinstall.h"

#include "update/updatelog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {
// A static inside the function is built at the first call, whichever caller comes first.
std::function<void(int)> &quitHandler()
{
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

void quitForUpdate(int code)
{
    if (quitHandler())
        quitHandler()(code);
    else
        QCoreApplication::exit(code);
}

void setUpdateQuitHandler(std::function<void(int)> handler)
{
    quitHandler() = std::move(handler);
}

void installUpdate(QString filePath)
{
    printUpdateLog("do install %s", qPrintable(filePath));
    QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
    quitForUpdate(0);
}
