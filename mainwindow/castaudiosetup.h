#pragma once
// CastAudioSetup: the settings menu's virtual sound entry. The cast's audio
// device is made at most until the default-device switch has started once in
// this process, and only while no such device exists; each click flips the
// stored choice (the entry's own check mark is not consulted).
//
//   CastAudioSetup castAudio;     // one per window
//   castAudio.toggle();           // the entry was clicked
class CastAudioSetup {
public:
    // Makes the device when it is missing; true when it was missing.
    bool install();
    // The entry was clicked: install, then flip the stored choice.
    void toggle();

private:
    bool m_switchStarted = false;
};
