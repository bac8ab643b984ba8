// The update program's entry: one instance at a time (the mutex
// "KelmirUpdateCheckStart"), the texts of the resource library, the dialog with its
// job, and at the end the background manager shown (unless the job failed).
#pragma once

#include "deploy/kelmirupdate/UpdateJob.h"
#include "platform/text/CString.h"
#include "platform/win/Module.h"

// Runs the program on its command line (the text after the program's name). 0 when
// the job was done, 1 otherwise: a failure, a cancel, a refused command line, or
// another instance running.
int RunUpdateProgram(const CString& commandLine);

// The texts of the resource library: the language (string 2058) and the items of the
// status texts (string 2190, split at its line feeds).
UpdateTexts LoadUpdateTexts(HMODULE resources);

// Makes sure the background manager runs (when its frame is missing, starts the
// "Quandel" beside this program hidden and waits up to 30 s for its call server), then
// asks it through the call channel to show itself and brings the window it answers to
// the front. Silent on every failure.
void ShowManager();
