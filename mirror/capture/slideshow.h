#pragma once
// The presentation programs whose full-screen window counts as a slide show
// (the heart-beat's PPTSlideShow flag, and a shared window that gives way to
// its slide show). Names are those of the running executables here.

#include <QString>

// Whether a process of this executable name is a presentation program.
bool isPresentationProgram(const QString &processName);
