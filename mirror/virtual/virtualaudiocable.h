#pragma once
// The main window's "cast audio" hook: makes the virtual audio cable (a sound
// server sink described "cast audio", see platform/castaudio.h) when the PC has
// none, so that a cast plays into it instead of muting the PC's own output.

// false when a switch of the default output has already been started in this
// process or the device exists already; true once the device was made and the
// switch started that keeps the user's real output the default.
bool installVirtualAudio();
// Takes the cable away again (the running server's and the start-up file's).
bool removeVirtualAudio();
