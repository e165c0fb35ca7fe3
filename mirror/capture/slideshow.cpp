#include "mirror/capture/slideshow.h"

namespace {

// Which stands for which: the Windows programs the receivers know, and the
// executable of the same program (or of the office suite that stands in for
// it) on this system.
struct PresentationProgram {
    const char *windowsName;
    const char *linuxName;
};
const PresentationProgram kPresentationPrograms[] = {
    {"POWERPNT.EXE", "soffice.bin"}, // Microsoft PowerPoint: LibreOffice (Impress runs in the suite's one process)
    {"wpp.exe", "wpp"},              // WPS Presentation
    {"wps.exe", "wps"},              // WPS Writer, as the receivers have always counted it
};

} // namespace

bool isPresentationProgram(const QString &processName)
{
    for (const PresentationProgram &p : kPresentationPrograms) {
        if (processName == QLatin1String(p.linuxName))
            return true;
    }
    return false;
}
