#pragma once
// A grabber factory that records the grabber kinds the engine asks for, in
// order; the grabbers it makes are the real ones. The plain grabber that
// stands in for the duplication grabber's first frame counts as a Screen.
#include "mirror/stream/desktop_namager.h"
#include "mirror/stream/desktop_namager_factories.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace grabberkinds {

inline QMutex gKindsMutex;
inline QList<desktop_namager::GrabberKind> gKinds;

inline QList<desktop_namager::GrabberKind> chosenKinds()
{
    QMutexLocker lock(&gKindsMutex);
    return gKinds;
}

inline void clearKinds()
{
    QMutexLocker lock(&gKindsMutex);
    gKinds.clear();
}

class RecordingGrabbers : public GrabberFactory {
public:
    IScreenGrabber *make(Kind kind, HWND target) override
    {
        {
            QMutexLocker lock(&gKindsMutex);
            gKinds.append(kind);
        }
        return GrabberFactory::make(kind, target);
    }
};

} // namespace grabberkinds
