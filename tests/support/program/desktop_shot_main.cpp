// nortavia_desktop_shot FILE [MONITOR]: a picture of the desktop's screen
// (all monitors side by side, or the one named) taken through the desktop's
// own screen cast (tests/support/desktoprig.h), saved as FILE (PNG).
// nortavia_desktop_shot --dialog FILE: what the rig sees of a portal dialog
// in the picture FILE.
// For scripts/run --desktop, inside the desktop's session.
#include "tests/support/desktoprig.h"

#include <QCoreApplication>
#include <QRect>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "nortavia_desktop_shot FILE [MONITOR]\n");
        return 2;
    }
    if (argc > 2 && qstrcmp(argv[1], "--dialog") == 0) {
        // What the rig sees of a dialog in a saved picture.
        std::printf("%s\n", qPrintable(desk::describeDialog(QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32))));
        return 0;
    }
    QImage picture;
    if (argc > 2) {
        picture = desk::monitorPicture(QByteArray(argv[2]).toInt());
    } else {
        QRect layout;
        for (const QRect &m : desk::monitors())
            layout |= m;
        picture = desk::areaPicture(layout);
    }
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "no picture: %s\n", qPrintable(desk::lastError()));
        return 1;
    }
    return 0;
}
