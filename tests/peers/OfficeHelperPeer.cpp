// The Office add-in's helper for the LibreOffice test: the real session, store flow
// and data store, with the user's answers read from a file instead of dialogs.
//   OfficeHelperPeer <answers.json> <log file>
// answers: {"newItem": {"theme": id, "title": text} or null, "comment": text or null}
// Every user-interface event is appended to the log, one a line.
#include <fstream>
#include <nlohmann/json.hpp>

#include "integrations/VyxComAddin/ManLightStoreData.h"
#include "integrations/VyxComAddin/OfficeSession.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/services/ManLight.h"

using nlohmann::json;
using namespace OfficeAddin;

namespace {

class CScriptedUi : public IOfficeStoreUi {
 public:
  CScriptedUi(json answers, std::string log) : m_answers(std::move(answers)), m_log(std::move(log)) {}
  std::optional<NewItemChoice> NewItem(const CString& proposed) override {
    Log("new-item " + proposed.ToUtf8());
    const json& n = m_answers["newItem"];
    if (!n.is_object()) return std::nullopt;
    NewItemChoice c;
    c.themeId = n["theme"].get<long>();
    c.title = CString::FromUtf8(n["title"].get<std::string>());
    CVyxManLight light(c.themeId);
    c.dataFolder = light->GetCurrentTheme()->GetDataDir();
    return c;
  }
  bool AskComment(const StoredDoc& doc, CString& comment, bool& keep) override {
    Log("comment " + std::to_string(doc.id));
    if (!m_answers["comment"].is_string()) return false;
    comment = CString::FromUtf8(m_answers["comment"].get<std::string>());
    keep = true;
    return true;
  }
  void ShowStoredArticle(long theme, long article, long flag) override {
    Log("show " + std::to_string(theme) + ":" + std::to_string(article) + " " + std::to_string(flag));
  }
  void RefreshClient(long theme, long article) override {
    Log("refresh " + std::to_string(theme) + ":" + std::to_string(article));
  }
  void Info(int id, const CString& a, const CString& b) override {
    Log("info " + std::to_string(id) + " " + a.ToUtf8() + " " + b.ToUtf8());
  }
  void ShowError(const CString& text) override { Log("error " + text.ToUtf8()); }
  void BeginWait(const CString&) override {}
  void EndWait() override {}

 private:
  void Log(const std::string& line) { std::ofstream(m_log, std::ios::app) << line << "\n"; }
  json m_answers;
  std::string m_log;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream in(argv[1]);
  CScriptedUi ui(json::parse(in), argv[2]);
  CManLightStoreData data;
  data.requestIndex = [&](long theme, long article) {
    std::ofstream(argv[2], std::ios::app) << "index " << theme << ":" << article << "\n";
  };
  RunOfficeSession(stdin, stdout, data, ui);
  return 0;
}
