// The internal messages of a theme: view 33209 and its theme-top form 33309 (preview
// rows). Besides the title a row shows whether the message has attachments, its state
// (not sent, sent, received), its participants (to whom the user wrote it, or from
// whom it came) and its date. Forward (34096) and reply (32810) act on the single
// selected message; a new item of the view is a new message.
#pragma once

#include <memory>

#include "client/views/QueryViews.h"

class CVoxListWnd : public CQueryListWnd {
 public:
  enum : UINT { kCmdForward = 34096, kCmdReply = 32810 };
  explicit CVoxListWnd(QelDataMan::MManagerEx* man);

  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void InitColumnsGetData(bool resetToDefault, CListColumns& columns) const override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void FillColumn(long row, const MColumn* value) override;

  // The state image of a message and the line of string list 2109 that tells it:
  // not sent (on hold, or never synchronised), sent (the user's own), received.
  static int StateImage(QelDataMan::MArticleEx& message, int* textLine);

  BEGIN_MSG_MAP(CVoxListWnd)
    COMMAND_ID_HANDLER(kCmdForward, OnAnswer)
    COMMAND_ID_HANDLER(kCmdReply, OnAnswer)
    CHAIN_MSG_MAP(CQueryListWnd)
  END_MSG_MAP()

 private:
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL&);

  enum Col { kAttach, kState, kRecipient, kReceived, kColumns };
  int m_cols[kColumns];
};

// The views of this file by id: null for an id that is not theirs.
std::unique_ptr<IViewContainerItem> MakeVoxViewItem(UINT viewId, QelDataMan::MManagerEx* man);
