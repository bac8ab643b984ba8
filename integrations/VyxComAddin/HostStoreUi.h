// What the user sees of the Office add-in: the new-item wizard, the comment dialog,
// the wait dialog, information boxes, and the client window opened at the stored
// article (through the background manager).
#pragma once

#include <memory>

#include "integrations/VyxComAddin/OfficeStore.h"

class CWaitMessageWnd;

namespace OfficeAddin {

// The private message that tells a client main window to refresh its views for an
// article (wParam the article, lParam 1 for a new one).
constexpr UINT kMsgArticleStored = 2376;
// Pause before the message, so that a client window just opened can take it.
constexpr DWORD kClientStartPause = 500;

class CHostStoreUi : public IOfficeStoreUi {
 public:
  CHostStoreUi();
  ~CHostStoreUi() override;
  std::optional<NewItemChoice> NewItem(const CString& proposedTitle) override;
  std::optional<NewItemChoice> NewItemForItems() override;
  bool AskComment(const StoredDoc& doc, CString& comment, bool& keepComments) override;
  void ShowStoredArticle(long theme, long article, long flag) override;
  void RefreshClient(long theme, long article) override;
  void Info(int id, const CString& a, const CString& b) override;
  void ShowError(const CString& text) override;
  void BeginWait(const CString& text) override;
  void EndWait() override;

 private:
  std::unique_ptr<CWaitMessageWnd> m_wait;
};

}  // namespace OfficeAddin
