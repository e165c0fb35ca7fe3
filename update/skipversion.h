#pragma once
// The version the user chose to skip: "Update/SkipVersionNumber" in
// "Vimbly.ini" of the application-data folder, opened anew at each use.

#include <QString>

// 0 when the key is absent or not a number.
int getSkipVersionNumber();
void setSkipVersionNumber(int version);
// The file itself.
QString skipVersionIniPath();
