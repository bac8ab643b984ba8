// libFuzzer target for the Office helper's pipe (integrations/VyxComAddin/
// OfficeSession): the office program's extension sends one JSON object a line, events
// and the answers to the helper's document calls (built and run by
// scripts/fuzz-inputs.sh; replayed in CI). The input is what the extension sends; the
// data store and the dialogs are stand-ins that find a stored document for files
// named "stored*" and answer every dialog. Crashes, hangs and sanitizer reports are
// the findings.
//
// The flow changes files the host names (it makes a user's read-only file writable,
// copies a saved version over a theme's file): an input whose answers name a file
// outside the run's own folder is passed over, so the run never touches the machine's.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "integrations/VyxComAddin/OfficeSession.h"
#include "kelmirshare/foundation/AppSettings.h"

using namespace OfficeAddin;

namespace {

// The run's own folder, named in the seeds; its files are made anew for every input.
const std::string g_sandbox = "/tmp/kel-office-fuzz/";
const char* const kFiles[][2] = {{"report.odt", "w"}, {"readonly.odt", "r"}, {"stored1.odt", "w"}, {"stored2.ods", "r"},
                                 {"stored3.odp", "r"}};

bool StaysInside(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    // No way up and no Windows separators, which become '/' on the way to a path.
    return s.empty() || (s.rfind(g_sandbox, 0) == 0 && s.find("..") == std::string::npos &&
                         s.find('\\') == std::string::npos);
  }
  if (value.is_structured())
    for (const auto& item : value)
      if (!StaysInside(item)) return false;
  return true;
}

// Whether every text of every line that parses names a file inside the sandbox (or
// nothing): what the helper may take for a path.
bool AnswersStayInside(std::string_view input) {
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const nlohmann::json line = nlohmann::json::parse(input.substr(start, end - start), nullptr, false);
    if (!line.is_discarded() && line.is_object() && line.contains("result") && !StaysInside(line["result"]))
      return false;
    start = end + 1;
  }
  return true;
}

bool IsStored(const CString& path) {
  const std::string p = path.ToUtf8();
  const size_t slash = p.rfind('/');
  return p.compare(slash == std::string::npos ? 0 : slash + 1, 6, "stored") == 0;
}

struct Data : IOfficeStoreData {
  std::vector<StoredDoc> FindDocuments(const CString& path) override {
    if (!IsStored(path)) return {};
    const std::string p = path.ToUtf8();
    StoredDoc doc;
    doc.theme = 1;
    doc.id = 7;
    const long states[] = {kStatePublished, kStateOnHold, 0};
    doc.sharedState = states[static_cast<unsigned char>(p.back()) % 3];
    doc.writable = p.back() % 2 == 0;
    doc.localMaster = p.size() % 2 == 0;
    doc.differsFromRelease = true;
    doc.title = u"Stored";
    return {doc, doc};
  }
  long ThemeOf(const CString& path, StoredDocKind kind) override {
    return IsStored(path) && (kind == kSharedWritable) == (path.GetLength() % 2 == 0) ? 1 : 0;
  }
  StoredDoc FetchMasterLocation(const StoredDoc& d) override {
    StoredDoc now = d;
    now.localMaster = true;
    return now;
  }
  void UpdateDocument(const StoredDoc&, const CString&, bool) override {}
  long AddFileArticle(const NewItemChoice&, const CString&) override { return 8; }
};

struct Ui : IOfficeStoreUi {
  std::optional<NewItemChoice> NewItem(const CString& proposed) override {
    NewItemChoice choice;
    choice.themeId = 1;
    choice.title = proposed.IsEmpty() ? CString(u"New document") : proposed;
    choice.dataFolder = CString::FromUtf8(g_sandbox + "data");
    return choice;
  }
  bool AskComment(const StoredDoc&, CString& comment, bool& keep) override {
    comment = u"changed";
    keep = true;
    return true;
  }
  void ShowStoredArticle(long, long, long) override {}
  void RefreshClient(long, long) override {}
  void Info(int, const CString&, const CString&) override {}
  void ShowError(const CString&) override {}
  void BeginWait(const CString&) override {}
  void EndWait() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A settings root of its own; the system counts as set up, so clicks are handled.
  ::mkdir(g_sandbox.c_str(), 0700);
  ::mkdir((g_sandbox + "data").c_str(), 0700);
  std::string root = g_sandbox + "root-XXXXXX";
  if (!mkdtemp(root.data())) std::abort();
  setenv("KELMIR_ROOT", root.c_str(), 1);
  WriteAppLong(u"Initial", u"FirstStart", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!AnswersStayInside(input)) return 0;
  for (const auto& file : kFiles) {
    const std::string path = g_sandbox + file[0];
    if (FILE* f = std::fopen(path.c_str(), "w")) {
      std::fputs("document", f);
      std::fclose(f);
    }
    ::chmod(path.c_str(), file[1][0] == 'w' ? 0600 : 0400);
  }
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!in) return 0;  // an empty input
  FILE* out = std::fopen("/dev/null", "w");
  Data store;
  Ui ui;
  RunOfficeSession(in, out, store, ui);
  std::fclose(out);
  std::fclose(in);
  return 0;
}
