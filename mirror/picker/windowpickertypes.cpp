/*
 * Makes three types known to Qt, so that queued signals can copy them.
 */
#include "mirror/picker/windowpickertypes.h"

void registerWindowPickerTypes()
{
    qRegisterMetaType<HWND>("HWND");
    qRegisterMetaType<WindowInfo>("WindowInfo");
    qRegisterMetaType<MirrorTool>("MirrorTool");
}
