#pragma once
// Key injection for reverse input. One integer carries either a scan code
// (below 4095) or, offset by 4095, a virtual-key code.

// Presses (down) or releases one key. Below 4095: scan byte (code + 128) mod
// 256 with the scan-code flag; from 4095 on: virtual key (code - 4095) mod 256.
void sendKey(int code, bool down);
void pressKey(int code);
void releaseKey(int code);
