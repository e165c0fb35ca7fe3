#pragma once
// Key injection for reverse input. One integer carries either a scan code
// (below 4095) or, offset by 4095, a virtual-key code.

// Presses (down) or releases one key. Below 4095: scan byte (code + 128) mod
// 256 with the scan-code flag; from 4095 on: virtual key (code - 4095) mod 256.
void sendKey(int code, bool down);
void pressKey(int code);
void releaseKey(int code);

// The evdev code of the key the same code names (the scan byte's key, or the
// virtual key's: its dedicated key where a keypad key shares its scan byte);
// 0 when it names none.
int evdevKeyCode(int code);
