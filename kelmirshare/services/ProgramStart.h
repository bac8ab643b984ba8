// What the system's programs ask of their start: the show command the starter gave,
// and whether windows can be shown at all.
#pragma once

// The show command a start asks for: the one the starter gave, else SW_SHOWDEFAULT.
int StartShowCommand();
// Whether windows can be shown: a Qt platform is named or a display exists.
bool HasDisplay();
