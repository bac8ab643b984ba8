#include "client/ViewInit.h"

#include "client/ArticleCmd.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/services/DefItemEvents.h"

std::vector<ViewInitStep> ParseViewInit(const CString& text) {
  std::vector<ViewInitStep> steps;
  try {
    CXMLParseString reader(static_cast<const char16_t*>(text));
    reader.parse();
    const XMLParse::XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"KelmirViewInit") return steps;
    for (const XMLParse::XMLNode& e : root.children) {
      const long number = Kelmir::ParseDecimalLong(CString(e.value.c_str()));
      if (e.name == u"ShowFolder") {
        steps.push_back({ViewInitStep::ShowFolder, number, true});
      } else if (e.name == u"ShowView") {
        steps.push_back({ViewInitStep::ShowView, number, true});
      } else if (e.name == u"ShowItem") {
        steps.push_back({ViewInitStep::ShowItem, number, true});
      } else if (e.name == u"NewItem") {
        const bool shared = e.hasChild(u"Share");
        const long role = shared ? Kelmir::ParseDecimalLong(CString(e.getChild(u"Share").value.c_str())) : 0;
        steps.push_back({ViewInitStep::NewItem, role, shared});
      }
    }
  } catch (...) {
    steps.clear();
  }
  return steps;
}

void RunViewInit(CMainFrame& frame, const CString& text) {
  for (const ViewInitStep& step : ParseViewInit(text)) {
    switch (step.kind) {
      case ViewInitStep::ShowFolder:
        frame.ShowFolder(step.value, 0);
        break;
      case ViewInitStep::ShowView:
        frame.PostMessage(WM_COMMAND, static_cast<WPARAM>(step.value), 0);
        break;
      case ViewInitStep::NewItem:
        // A new internal message to the role; without a role there is nobody to write
        // to, and the document stops here.
        if (!step.hasValue) return;
        VoxDefEvent::VoxCreate(std::vector<long>{step.value}, std::vector<long>{});
        break;
      case ViewInitStep::ShowItem: {
        QelDataMan::MManagerEx* man = Kelmir::GetManager();
        if (!man || step.value <= 0) break;
        try {
          QelDataMan::MArticleEx article;
          if (!man->GetArticles(-1)->Read(step.value, article)) break;
          if (article.GetType() == QelDataMan::artFolder) {
            frame.PostMessage(CMainFrame::kMsgShowFolder, static_cast<WPARAM>(step.value), 0);
          } else {
            CArticleCmd cmd(man, step.value);
            if (!cmd.Open(frame.m_hWnd, true, false)) cmd.ShowProperties(0, true);
          }
        } catch (...) {
        }
        break;
      }
    }
  }
}
