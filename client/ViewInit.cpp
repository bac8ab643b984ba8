/*
 * Reads a small XML document into a list of steps and carries them out against the main frame.
 * ParseViewInit only builds the list and is done before RunViewInit takes its first step, so a
 * document that fails to parse changes nothing. Folders and new items are handled directly, views
 * are posted to the frame as commands, and for an item the type of its article decides how it is
 * opened.
 */
#include "client/ViewInit.h"

#include "client/ArticleCmd.h"
#include "client/ArticleCommands.h"
#include "client/ClientLog.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "client/ClientProgram.h"
#include "client/MainFrame.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/XMLParse.h"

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
        steps.push_back({ViewInitStep::ShowFolder, number});
      } else if (e.name == u"ShowView") {
        steps.push_back({ViewInitStep::ShowView, number});
      } else if (e.name == u"ShowItem") {
        steps.push_back({ViewInitStep::ShowItem, number});
      } else if (e.name == u"NewItem") {
        // Without the role the document is malformed: nothing after it runs.
        if (!e.hasChild(u"Share")) break;
        // The role comes from the child, not from the element's own text: a Share of 12 gives the
        // step NewItem with the value 12.
        const long role = Kelmir::ParseDecimalLong(CString(e.getChild(u"Share").value.c_str()));
        steps.push_back({ViewInitStep::NewItem, role});
      }
    }
  } catch (...) {
    // Steps gathered before the exception go too, or half a document would run. The break for a
    // missing Share, in contrast, keeps the steps before it.
    steps.clear();
  }
  return steps;
}

namespace {
// The discussion page selects the comment itself.
constexpr long kDiscussionSelection = 2;
}  // namespace

void RunViewInit(CMainFrame& frame, const CString& text) {
  for (const ViewInitStep& step : ParseViewInit(text)) {
    switch (step.kind) {
      case ViewInitStep::ShowFolder:
        frame.ShowFolder(step.value, 0);
        break;
      case ViewInitStep::ShowView:
        // Posted, so the command waits in the message queue, while ShowFolder above is called at
        // once.
        frame.PostMessage(WM_COMMAND, static_cast<WPARAM>(step.value), 0);
        break;
      case ViewInitStep::NewItem:
        // An internal message shared with the role.
        VoxDefEvent::VoxCreate(step.value, 0L);
        break;
      case ViewInitStep::ShowItem: {
        QelDataMan::MManagerEx* man = Kelmir::GetManager();
        // Leaves the switch, not the loop: the next step still runs.
        if (!man || step.value <= 0) break;
        try {
          QelDataMan::MArticleEx article;
          if (!man->GetArticles(-1)->Read(step.value, article)) break;
          if (article.GetType() == QelDataMan::artFolder) {
            frame.PostMessage(CMainFrame::kMsgShowFolder, static_cast<WPARAM>(step.value), 0);
          } else if (article.GetType() == QelDataMan::artComment) {
            // Within its discussion, or by itself when it belongs to none.
            ArticleCmd_OpenComment(step.value, kDiscussionSelection, *man);
          } else {
            CArticleCmd cmd(man, step.value);
            // The properties are the fallback when Open reports that it did not open the item.
            if (!cmd.Open(frame.m_hWnd, true, false)) cmd.ShowProperties(0, true);
          }
        } catch (...) {
          // The item is skipped; the rest of the document still runs.
          LogCaughtError("an item the view-init document shows");
        }
        break;
      }
    }
  }
}
