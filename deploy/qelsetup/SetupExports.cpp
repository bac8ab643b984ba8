/*
 * Puts the setup steps behind plain C entry points that always answer 0; the rules file is looked
 * for in the folder this library was loaded from.
 */
#include "deploy/qelsetup/SetupExports.h"

#include "deploy/common/ProgramWindows.h"
#include "deploy/qelsetup/SetupRules.h"
#include "platform/paths/Folders.h"

namespace {

// The folder of this library: the program folder it was installed into.
std::string LibraryFolder() { return kel::ModuleFolderOf(reinterpret_cast<const void*>(&ApplyUserSetupRules)); }

}  // namespace

uint32_t InitRegistrySettings(uint32_t) { return ApplyUserSetupRules(nullptr, nullptr); }

uint32_t CloseQuandel(uint32_t) {
  Deploy::CloseManagerAndClients();
  return 0;
}

uint32_t ApplyUserSetupRules(SetupReportLine report, void* context) {
  const SetupRulesOutcome outcome = ApplySetupRules(LibraryFolder());
  // The text belongs to outcome, so report must copy what it wants to keep.
  if (report)
    for (const CString& line : outcome.problems) report(context, line.GetString());
  return 0;
}
