/*
 * Runs the setup library's rules once and logs what they complain about. The library reports
 * through a callback that gathers lines in a vector, and only when the rules are done is the log's
 * path worked out and the lines appended. Failures end up as log lines or are dropped, so the
 * start goes on either way.
 */
#include "quandel/SetupRulesStart.h"

#include <cstdio>
#include <vector>

#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"
#include "platform/win/Module.h"

namespace {

using ReportLine = void (*)(void* context, const char16_t* line);
using ApplyRules = uint32_t (*)(ReportLine report, void* context);

// A plain function pointer carries no state, so the vector travels as the context pointer.
void Collect(void* context, const char16_t* line) { static_cast<std::vector<CString>*>(context)->emplace_back(line); }

}  // namespace

std::vector<CString> RunSetupRules(const CString& libraryPath) {
  std::vector<CString> lines;
  HMODULE library = ::LoadLibraryW(libraryPath.GetString());
  // The cast is unchecked: ApplyRules and ReportLine must match the signature the library exports.
  auto apply = library ? reinterpret_cast<ApplyRules>(::GetProcAddress(library, "ApplyUserSetupRules")) : nullptr;
  if (apply) {
    // The returned number is not used; only reported lines count as problems.
    apply(&Collect, &lines);
  } else {
    lines.emplace_back(u"The setup library cannot be loaded: no setup rules were applied.");
  }
  if (library) ::FreeLibrary(library);
  return lines;
}

void LogSetupProblems(const std::vector<CString>& problems, const CString& logPath, double when) {
  // Without problems neither the folder nor the log is created.
  if (problems.empty()) return;
  const std::string path = kel::ToPosixPath(logPath);
  kel::MakeDirs(kel::ParentFolder(path), 0700);
  FILE* log = std::fopen(path.c_str(), "a");
  if (!log) return;
  const CString date(CDateTime(when).Format());
  for (const CString& line : problems) {
    const std::string bytes = kel::Utf16ToAnsi((date + u"\tSetupRules\t!!!\t" + line + u"\n").View());
    std::fwrite(bytes.data(), 1, bytes.size(), log);
  }
  std::fclose(log);
}

void ApplySetupRulesAtFirstStart(double when) {
  const std::vector<CString> problems = RunSetupRules(MakeAppPath(u"QelSetup.dll"));
  // Named only now: a rule may have set the data folder.
  LogSetupProblems(problems, MakeMyKelmirPath(u"Kelmir.log"), when);
}
