// Any bytes the reassembly may hand to the screenshot window: decoded as
// the window decodes them and fitted to its picture size.
#include "preview/screenshotimage.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    // Image readers are plugins, found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QImage picture = screenshot::decode(bytes);
    if (picture.isNull())
        return 0;
    if (picture.width() > screenshot::kMaxSide || picture.height() > screenshot::kMaxSide
        || screenshot::formatOf(bytes) == screenshot::Format::Unknown)
        __builtin_trap();
    const QImage shown = screenshot::fitToWindow(picture, QSize(960, 540));
    if (picture.width() > 960 && shown.size() != QSize(960, 540))
        __builtin_trap();
    return 0;
}
