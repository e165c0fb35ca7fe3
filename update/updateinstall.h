#pragma once
// The install step: the checked installer is handed to the desktop (the
// program the system associates with the file), never run by us; then the
// program ends.

#include <QString>

#include <functional>

// Opens filePath with the desktop's association, then ends the program with 0.
void installUpdate(QString filePath);

// Ends the program for the update (the event loop's exit with code). Tests
// replace it; an empty handler restores the real one.
void quitForUpdate(int code);
void setUpdateQuitHandler(std::function<void(int)> handler);
