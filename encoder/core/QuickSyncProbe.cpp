#include "encoder/core/QuickSyncProbe.h"

#include "encoder/core/IScreenEncoder.h"

// The Quick Sync encoder is not part of this build yet: the probe answers
// false, so the capture loop always takes the software encoder.
bool isQuickSyncAvailable()
{
    static const bool available = false;
    return available;
}

IScreenEncoder *createQuickSyncEncoder()
{
    return nullptr;
}
