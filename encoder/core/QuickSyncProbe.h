#pragma once
// Whether Quick Sync hardware encoding can be used on this PC, and the
// factory of the hardware encoder.

class IScreenEncoder;

// Worked out once per process and remembered.
bool isQuickSyncAvailable();
// A new, idle hardware encoder, or null when this build has none.
IScreenEncoder *createQuickSyncEncoder();
