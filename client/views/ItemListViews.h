// The client's lists of one article kind: events, documents, e-mails, comments,
// contacts and members, discussion topics, hidden or expired items and the articles
// of a category, each with the columns of its kind; their mini forms for the windows
// of the theme top page (flat header, no selection shown without the focus).
#pragma once

#include "client/ArticleListWnd.h"

// A list of the view's kinds; the base of the lists of this module.
class CItemTypeListWnd : public CArticleListWnd {
 public:
  CItemTypeListWnd(long kinds, long menuId, QelDataMan::MManagerEx* man) : CArticleListWnd(kinds, menuId, man) {}
  void Open(const MPageParms& parms) override;
};

class CEventsListWnd : public CItemTypeListWnd {
 public:
  explicit CEventsListWnd(QelDataMan::MManagerEx* man);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;

 private:
  int m_colStart = -1, m_colEnd = -1, m_colDuration = -1, m_colLocation = -1, m_colReminder = -1;
};

class CHiddenItemsListWnd : public CItemTypeListWnd {
 public:
  explicit CHiddenItemsListWnd(QelDataMan::MManagerEx* man);
  // 33223 lists expired articles, 33224 hidden ones.
  void Open(const MPageParms& parms) override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  // Makes the selected articles visible again (an expired one loses its expiry).
  void MakeVisible();

  enum : UINT { kMakeVisible = 34191 };

  BEGIN_MSG_MAP(CHiddenItemsListWnd)
    COMMAND_ID_HANDLER(kMakeVisible, OnMakeVisible)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

 private:
  LRESULT OnMakeVisible(WORD, WORD, HWND, BOOL&) {
    MakeVisible();
    return 0;
  }
};

class CDocumentsListWnd : public CItemTypeListWnd {
 public:
  explicit CDocumentsListWnd(QelDataMan::MManagerEx* man);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;

 private:
  int m_colSize = -1, m_colState = -1;
};

class CEmailsListWnd : public CItemTypeListWnd {
 public:
  explicit CEmailsListWnd(QelDataMan::MManagerEx* man);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;

 private:
  int m_colSender = -1, m_colReceived = -1;
};

class CCommentsListWnd : public CItemTypeListWnd {
 public:
  explicit CCommentsListWnd(QelDataMan::MManagerEx* man);
};

// Contacts and active members (33002, 33204), or the inactive members (33227), in the
// order of their names unless sorted by another column.
class CContactsListWnd : public CItemTypeListWnd {
 public:
  explicit CContactsListWnd(QelDataMan::MManagerEx* man, bool mini = false);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  void FillItem(long row, const MListRecord& record) override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void FillColumn(long row, const MColumn* value) override;
  QelDataMan::IEnumerator* GetCollection() override;
  void FillRows() override;
  void NewItemOfView() override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  bool IsMembersView() const { return GetViewID() == 33227; }
  // No sort column, sorting off, or the title column: the rows go by name.
  bool IsNameOrder() const;

  BEGIN_MSG_MAP(CContactsListWnd)
    COMMAND_ID_HANDLER(kSms, OnContactCommand)
    COMMAND_ID_HANDLER(kSkype, OnContactCommand)
    COMMAND_ID_HANDLER(kMeeting, OnContactCommand)
    CHAIN_MSG_MAP(CArticleListWnd)
  END_MSG_MAP()

  // The contact commands of the row menu: an SMS, a call, an online meeting.
  enum : UINT { kSms = 34340, kSkype = 34305, kMeeting = 34371 };

 protected:
  void ApplySortImpl() override;

 private:
  LRESULT OnContactCommand(WORD, WORD id, HWND, BOOL&);
  bool m_mini;
  static constexpr int kColumns = 8;
  int m_cols[kColumns] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

class CDiscussionTopicsListWnd : public CItemTypeListWnd {
 public:
  explicit CDiscussionTopicsListWnd(QelDataMan::MManagerEx* man, bool mini = false);
  int InsertColumn(const CString& name) override;
  CString GetColumnTitle(const CString& name) override;
  void DeleteAllColumns() override;
  QelDataMan::IEnumerator* GetCollection() override;
  void ReadRowData(MRowData* data, const MListRecord& record) override;
  void InitSelectionMenu(HMENU menu, const std::vector<long>& ids) override;
  void OnDoubleClickItem(const NOTIFYPOSITION& pos) override;

 private:
  int m_colItems = -1, m_colLastChange = -1;
};

// The articles of the category of the page value "ArtId": assigned to it, or with
// "CatTypeView" 1 what the query engine finds for it.
class CCategoryArticlesListWnd : public CItemTypeListWnd {
 public:
  explicit CCategoryArticlesListWnd(QelDataMan::MManagerEx* man);
  void Open(const MPageParms& parms) override;
  QelDataMan::IEnumerator* GetCollection() override;
  void NewItem(long kinds) override;
  bool NewItemWithoutFolder(long kinds) override;

 private:
  std::unique_ptr<QelDataMan::MCategoryEx> m_category;
};

// The view of an id of this module's table, not yet created as a window; null for
// any other id.
std::unique_ptr<IViewContainerItem> MakeItemListView(UINT viewId, QelDataMan::MManagerEx* man);
