// The helper's side of the pipe to the office program's extension: the set-up gate
// (the button is greyed until the system is set up), the routing of a click by host,
// and the document operations called over the pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "integrations/VyxComAddin/OfficeSession.h"
#include "kelmirshare/foundation/AppSettings.h"

using nlohmann::json;
using namespace OfficeAddin;

namespace {

struct NoData : IOfficeStoreData {
  std::vector<StoredDoc> FindDocuments(const CString&) override { return {}; }
  long ThemeOf(const CString&, StoredDocKind) override { return 0; }
  StoredDoc FetchMasterLocation(const StoredDoc& d) override { return d; }
  void UpdateDocument(const StoredDoc&, const CString&, bool) override {}
  long AddFileArticle(const NewItemChoice&, const CString&) override { return 0; }
};
struct NoUi : IOfficeStoreUi {
  std::optional<NewItemChoice> NewItem(const CString&) override { return std::nullopt; }
  bool AskComment(const StoredDoc&, CString&, bool&) override { return false; }
  void ShowStoredArticle(long, long, long) override {}
  void RefreshClient(long, long) override {}
  void Info(int, const CString&, const CString&) override {}
  void ShowError(const CString&) override {}
  void BeginWait(const CString&) override {}
  void EndWait() override {}
};

// Plays the extension: sends the events, answers every call with "" and records the
// lines the helper wrote.
std::vector<std::string> Converse(const std::vector<std::string>& events, bool dialogs = true) {
  int toHelper[2], fromHelper[2];
  EXPECT_EQ(::pipe(toHelper), 0);
  EXPECT_EQ(::pipe(fromHelper), 0);
  FILE* helperIn = ::fdopen(toHelper[0], "r");
  FILE* helperOut = ::fdopen(fromHelper[1], "w");
  NoData data;
  NoUi ui;
  std::thread helper([&] {
    RunOfficeSession(helperIn, helperOut, data, ui, dialogs);
    std::fclose(helperOut);
  });
  FILE* ext = ::fdopen(fromHelper[0], "r");
  FILE* extOut = ::fdopen(toHelper[1], "w");
  std::vector<std::string> seen;
  char buffer[4096];
  for (const std::string& e : events) {
    std::fputs((e + "\n").c_str(), extOut);
    std::fflush(extOut);
    while (std::fgets(buffer, sizeof buffer, ext)) {
      std::string line(buffer);
      line.pop_back();
      const json m = json::parse(line);
      seen.push_back(line);
      if (m.contains("done")) break;
      std::fputs("{\"result\": \"\"}\n", extOut);
      std::fflush(extOut);
    }
  }
  std::fclose(extOut);
  helper.join();
  std::fclose(ext);
  std::fclose(helperIn);
  return seen;
}

TEST(OfficeSession, TheButtonWaitsForTheSetUpAndClicksAreRoutedByHost) {
  struct Case {
    const char* what;
    long firstStart;
    std::string event;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"not set up: greyed", 1, R"({"event":"status"})", {R"({"active":false,"done":true})"}},
      {"not set up: a click does nothing", 1, R"({"event":"click","host":"writer"})",
       {R"({"active":false,"done":true})"}},
      {"set up: active", 0, R"({"event":"status"})", {R"({"active":true,"done":true})"}},
      {"a click in a document program looks at the active document", 0, R"({"event":"click","host":"writer"})",
       {R"({"call":"ActiveDocPath","check":true})", R"({"call":"ActiveDocPath","check":false})",
        R"({"active":true,"done":true})"}},
      {"a click in Outlook is not handled here", 0, R"({"event":"click","host":"outlook"})",
       {R"({"active":true,"done":true,"error":"Outlook items are stored from the Outlook integration."})"}},
      {"an unknown event", 0, R"(not json)", {R"({"active":true,"done":true,"error":"unknown event"})"}},
  };
  for (const Case& c : cases) {
    WriteAppLong(u"Initial", u"FirstStart", c.firstStart);
    EXPECT_EQ(Converse({c.event}), c.expected) << c.what;
  }
  WriteAppLong(u"Initial", u"FirstStart", 1);
}

// Without a window system the store could not ask the user: a click is refused at once
// with the message the extension shows, and nothing of the document is touched.
TEST(OfficeSession, AClickWithoutADisplayIsRefusedAtOnce) {
  WriteAppLong(u"Initial", u"FirstStart", 0);
  EXPECT_EQ(Converse({R"({"event":"click","host":"writer"})", R"({"event":"status"})"}, false),
            (std::vector<std::string>{json{{"active", true}, {"done", true}, {"error", kNoDisplayError}}.dump(),
                                      R"({"active":true,"done":true})"}));
  WriteAppLong(u"Initial", u"FirstStart", 1);
}

// Every line the extension could send gets its answer, and the next line is served.
TEST(OfficeSession, MalformedEventsAreAnsweredAndTheNextIsServed) {
  WriteAppLong(u"Initial", u"FirstStart", 0);
  const std::string unknown = R"({"active":true,"done":true,"error":"unknown event"})";
  const std::string served = R"({"active":true,"done":true})";
  const std::vector<std::string> malformed = {
      R"({"event":5})", R"({"event":null})", R"({"event":["click"]})", R"([1,2])", R"("click")",
      R"({"event":"click","host":)", "\xff\xfe", "",
  };
  std::vector<std::string> events, expected;
  for (const std::string& m : malformed) {
    events.insert(events.end(), {m, R"({"event":"status"})"});
    expected.insert(expected.end(), {unknown, served});
  }
  // A host that is no text is no Outlook: the active document is looked at.
  events.push_back(R"({"event":"click","host":7})");
  expected.insert(expected.end(), {R"({"call":"ActiveDocPath","check":true})", R"({"call":"ActiveDocPath","check":false})",
                                   served});
  EXPECT_EQ(Converse(events), expected);
  WriteAppLong(u"Initial", u"FirstStart", 1);
}

}  // namespace
