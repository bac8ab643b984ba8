// The setup rules at a user's first start: the manager applies the installed
// package's setup rules for the user it runs as (through the setup library QelSetup
// beside the program), before the first-start wizard, which then shows what they
// preset. The package's maintainer scripts run as root and cannot do it. Refusals and
// errors of the rules are written to "Kelmir.log".
#pragma once

#include <vector>

#include "platform/text/CString.h"

// Applies the rules; the log lines go to "Kelmir.log" of the user's data folder
// (named after the rules ran, since a rule may move that folder), dated when.
void ApplySetupRulesAtFirstStart(double when);
// Applies the rules through the setup library at that path; the problems it reported
// (or that it could not be loaded).
std::vector<CString> RunSetupRules(const CString& libraryPath);
// Appends one line per problem to the log: the date, "SetupRules", "!!!", the text.
void LogSetupProblems(const std::vector<CString>& problems, const CString& logPath, double when);
