#pragma once
// Small helpers of the pipeline for steps the cast performs elsewhere.

#include <cstdint>

// Scales the first byteCount / 2 16-bit samples by 10^(gainDb / 20),
// truncating; results beyond the 16-bit range are held at its ends.
void applyGain(float gainDb, int16_t *samples, int byteCount);
// Whether a helper marked the secure desktop as shown: the first 32-bit
// integer of the shared memory "vimbly_desktop_uac_visible" is 1. Only a
// segment of this user that no one else may write counts.
bool isSecureDesktopVisible();
// The active window covers the primary screen exactly, from (0, 0).
bool isForegroundFullScreen();
// on: the display and the system are required to stay on until off.
void setExecutionState(bool on);
