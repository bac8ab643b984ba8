// The setup library's exports, called by name. InitRegistrySettings and CloseQuandel
// have the form of an installer's custom actions: one 32-bit handle, which they do not
// use, and 0 as their answer whatever happened. On Linux the package's maintainer
// scripts run as root, so the rules are applied per user by the background manager at
// its first start, through ApplyUserSetupRules, which hands each problem to report.
#pragma once

#include <cstdint>

#define QELSETUP_EXPORT extern "C" __attribute__((visibility("default")))

using SetupReportLine = void (*)(void* context, const char16_t* line);

// Applies the setup rules (SetupRules.h) for the current user.
QELSETUP_EXPORT uint32_t InitRegistrySettings(uint32_t installHandle);
// Closes the background manager's frame, then every client frame (15 s each).
QELSETUP_EXPORT uint32_t CloseQuandel(uint32_t installHandle);
// Applies the setup rules for the current user, handing every refusal or error to
// report (may be null) as one line of text; 0.
QELSETUP_EXPORT uint32_t ApplyUserSetupRules(SetupReportLine report, void* context);
