// The article list window: a multi-line list box that is a view of the view container
// and fills itself in two phases from an enumerator. First every row with its basic
// cells at once (InsertItem, FillItem), then, driven by a pump thread that sends
// message 2368 again and again, the extra values of one row per message (ReadRowData,
// FillColumn), so that a long list shows at once and completes while the user works.
// Sorting is suspended while the pump runs and done once at its end, keeping the
// single selected row. Columns come from the view's stored layout (CListColumns).
//
// MBaseListWndXMLQuery fills from the page parameter "FindXML": its "Articles" part is
// parsed and written again (never copied raw) into a fresh query with the list's sort,
// and run by the query engine. Without "FindXML", or without an "Articles" part in it,
// the list stays empty: an empty part would select every visible article.
#pragma once

#include <memory>
#include <vector>

#include "kelmirshare/controls/lists/ListColumns.h"
#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "kelmirshare/controls/views/ViewContainer.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/Thread.h"

class CXMLQueryBuild;

// The pump message: the window completes one row and answers non-zero while rows remain.
// A non-zero wParam lets one message complete rows for up to that many milliseconds
// (at least one row): the pump thread asks so, sparing a cross-thread message and a
// wake of the window's thread per row while the window still answers its user
// between two messages.
inline constexpr UINT kMsgListPump = WM_USER + 1344;  // 2368
// The milliseconds the pump thread lets one pump message take.
inline constexpr WPARAM kListPumpSliceMs = 15;

// The record of an enumerator's current item as the list receives it: its entity id
// and the item itself (an MArticleEx in article lists, an MThemeEx in the themes list).
class MListRecord : public QelDataMan::CEntBinderBase {
 public:
  MListRecord(LONG id, void* item) : CEntBinderBase(id), m_item(item) {}
  template <class T>
  T& Item() const {
    return *static_cast<T*>(m_item);
  }

 private:
  void* m_item;
};

// One extra value of a row, as a derived view defines it.
class MColumn {
 public:
  virtual ~MColumn() = default;
};

// The extra values of one row.
class MRowData {
 public:
  explicit MRowData(long id = 0) : m_id(id) {}
  long GetArtID() const { return m_id; }
  void SetArtID(long id) { m_id = id; }
  void Add(MColumn* column) { m_columns.emplace_back(column); }
  bool IsEmpty() const { return m_columns.empty(); }
  const std::vector<std::unique_ptr<MColumn>>& Columns() const { return m_columns; }

 private:
  long m_id;
  std::vector<std::unique_ptr<MColumn>> m_columns;
};

// Sends the pump message to its window (after 10 ms), each allowed a slice of
// kListPumpSliceMs, until the window answers 0 or the thread is cancelled. The window
// holds it as a member rather than being it: the thread then touches only this
// object, which outlives every destructor of the window's own classes, and never the
// window object while it is taken apart.
class MListThread : public MThreadBase {
 public:
  bool CreateThread(HWND wnd);
  DWORD Thread() override;

 private:
  HWND m_pumpWnd = nullptr;
};

class MBaseListWnd : public CMultiLinesListBoxImpl, public IViewContainerItemImpl<MBaseListWnd> {
 public:
  enum { ID_SORT_ASC = 34089, ID_SORT_DESC = 34090, ID_COLUMNS_CUSTOM = 34091, ID_COLUMNS_DEFAULT = 34166,
         ID_COLUMN_REMOVE = 34167, IDR_HEADER_MENU = 289 };

  MBaseListWnd(long queryArtType, long secondId, QelDataMan::MManagerEx* man);
  ~MBaseListWnd() override;
  MBaseListWnd(const MBaseListWnd&) = delete;
  MBaseListWnd& operator=(const MBaseListWnd&) = delete;

  // ---- view
  void Open(const MPageParms& parms) override;
  BOOL PreTranslateMessage(MSG* msg) override { return CMultiLinesListBoxImpl::PreTranslateMessage(msg); }

  // ---- filling
  virtual void FillRows();
  virtual void FillRowsImpl();
  virtual void FillRowsKeepSelection();
  virtual void AddItems(QelDataMan::IEnumerator& items);
  virtual int AddItem(const MListRecord& record, int row);
  virtual QelDataMan::IEnumerator* GetCollection();
  virtual MListRecord GetCurrent(QelDataMan::IEnumerator& items);
  virtual void ReadRowData(MRowData* data, const MListRecord& record);
  virtual void OnShowRowDataIter();
  virtual int AddItemFull(const MListRecord& record, int row);
  void ShowRowData(MRowData* data, int row);
  bool IsFilling() const { return m_enum != nullptr; }

  // ---- keeping rows current
  virtual void RefreshItems(const std::vector<long>& ids);
  virtual void RefreshItems(const long& id) {}
  void RefreshInsertItem(long id);
  void RemoveItems(long id);
  void RemoveItems(const std::vector<long>& ids);
  virtual void RemoveItem(int row);
  using CMultiLinesListBoxImpl::SelectItems;

  // ---- rows of a record (a derived view supplies them)
  virtual int InsertItem(const MListRecord& record) = 0;
  virtual int InsertItem(long id) { return -1; }
  virtual void FillItem(long row, const MListRecord& record) = 0;
  // Whether InsertItem and FillItem put an article's text to use (its row's first
  // pass); without, a fill reads the rows' articles for them without their texts.
  virtual bool FillItemReadsText() const { return true; }
  virtual void FillColumn(long row, const MColumn* value) {}

  // ---- columns
  virtual void InitColumns(bool resetToDefault);
  virtual void InitColumnsGetData(bool resetToDefault, CListColumns& columns) const;
  virtual int InsertColumn(const CString& name);
  virtual CString GetColumnTitle(const CString& name);
  virtual void DeleteAllColumns();
  virtual void StoreColumns(CListColumns& columns) const;
  virtual void StoreColumns();
  void HeaderContextMnu(int column, POINT screen);
  void OnColumnsCustom(UINT command);

  void SetQueryArtType(long kinds) { m_queryArtType = kinds; }
  long GetQueryArtType() const { return m_queryArtType; }
  long GetSecondID() const { return m_secondId; }
  void SetVyxManager(QelDataMan::MManagerEx* man) { m_man = man; }
  QelDataMan::MManagerEx* GetVyxManager() const { return m_man; }
  void SetSortedQuery(bool sorted) { m_sortedQuery = sorted; }
  bool IsSortedQuery() const { return m_sortedQuery; }
  int GetImgColumn() const { return m_colImg; }
  int GetTitleColumn() const { return m_colTitle; }
  int GetSharingColumn() const { return m_colSharing; }

  BEGIN_MSG_MAP(MBaseListWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreateMsg)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyMsg)
    COMMAND_ID_HANDLER(ID_COLUMNS_DEFAULT, OnColumnsCommand)
    COMMAND_ID_HANDLER(ID_COLUMNS_CUSTOM, OnColumnsCommand)
    MESSAGE_HANDLER(kMsgListPump, OnShowRowData)
    MESSAGE_HANDLER(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
    CHAIN_MSG_MAP(CMultiLinesListBoxImpl)
  END_MSG_MAP()

 protected:
  void DrawItemIcon(HIMAGELIST list, HDC dc, int image, int x, int y, UINT style) override;
  virtual LRESULT OnCreate();
  virtual void OnToolTip(GETTOOLTIP& tip);

  LRESULT OnCreateMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroyMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnColumnsCommand(WORD, WORD id, HWND, BOOL&);
  LRESULT OnShowRowData(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);

  // Stops a running pump and puts sorting back as it was before that pump.
  void StopPump();

  long m_secondId;
  long m_queryArtType;
  QelDataMan::MManagerEx* m_man;  // the process's data manager, not owned
  std::unique_ptr<QelDataMan::IEnumerator> m_enum;
  int m_colImg = -1;
  int m_colTitle = -1;
  int m_colSharing = -1;
  bool m_sortOn = false;
  bool m_sortedQuery = false;
  MListThread m_pump;
};

class MBaseListWndXMLQuery : public MBaseListWnd {
 public:
  using MBaseListWnd::MBaseListWnd;

  QelDataMan::IEnumerator* GetCollection() override;
  // The query document of the page with the list's sort; empty without one.
  virtual CString GetXMLQuery() const;
  // Parses the "Articles" part of the text and writes it into the builder; false
  // (nothing written) when the text has no such part or does not parse.
  static bool RestoreXMLQuery(CXMLQueryBuild& builder, const CString& text);
  virtual void AddSortQuery(CXMLQueryBuild& builder) const;
  virtual void AddSortQueryImpl(CXMLQueryBuild& builder) const {}
  void AddArtTypeXMLQuery(CXMLQueryBuild& builder) const { AddArtTypeXMLQuery(m_queryArtType, builder); }
  static void AddArtTypeXMLQuery(long kinds, CXMLQueryBuild& builder);
};
