// The list-view helpers every list of the system builds on: MListViewCtrl (columns
// from resource strings, rows by item data, check-box and selection queries, groups,
// the keyboard context-menu point, proportional column fitting) and MArtTypesLvwCtrl
// (a check-box list of article kinds making up a kind mask).
//
// Check-box convention: a row counts as checked unless its state image is 1.
#pragma once

#include <vector>

#include "kelmirshare/find/QuerySql.h"
#include "platform/gdi/ImageList.h"
#include "platform/wtl/CtrlWrappers.h"

class MListViewCtrl : public WTL::CListViewCtrl {
 public:
  explicit MListViewCtrl(HWND hwnd = nullptr) : WTL::CListViewCtrl(hwnd) {}
  MListViewCtrl(const MListViewCtrl&) = default;
  MListViewCtrl& operator=(const MListViewCtrl&) = default;
  MListViewCtrl& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  virtual ~MListViewCtrl() = default;

  int InsertColumn(int index, long titleId, int format, int width);
  using WTL::CListViewCtrl::InsertColumn;
  bool BuildColumns(int count, const int widths[], const int titleIds[]);
  bool BuildColumns(int count, const int widths[], unsigned titles);

  long FindItemByData(long data) const;
  void DeleteItemByID(const long& data);
  void DeleteItemsByID(const std::vector<long>& data);

  int SetItem(int item, int sub, unsigned mask, const char16_t* text, int image, unsigned state, unsigned stateMask,
              long lParam);
  using WTL::CListViewCtrl::SetItem;
  CString GetItemText(int item, int sub) const;
  using WTL::CListViewCtrl::GetItemText;
  long GetSubItemImage(long item, long sub) const;
  void SetItemImage(long item, long sub, long image);

  void InsertGroup(const CString& header, long groupId);
  int InsertItemGroup(long groupId, long data, const CString& text);

  void SetNotFitColumn(long column) { m_notFit.push_back(column); }
  bool IsNotFitColumn(long column) const;
  void ClearOrigColWidth() { m_widths.clear(); }
  bool FitColumns(long width = -1);

  bool IsChecked() const;
  long FindUnchecked() const;
  void GetChecks(std::vector<long>& out) const;
  void GetCheckItems(std::vector<long>& out) const;
  void ClearAllChecks();
  void SelAllChecks();

  bool GetSelection(std::vector<long>& out) const;
  bool GetSelectionData(std::vector<long>& out) const;
  long GetSingleSel() const;
  long GetSingleSelData() const;

  void GetContextMenuPoint(long lParam, POINT& point) const;

 protected:
  bool IsRowChecked(int row) const;
  long ItemData(int row) const;

  std::vector<int> m_widths;
  std::vector<long> m_notFit;
};

class MArtTypesLvwCtrl {
 public:
  // The image list stays the caller's and must outlive this object.
  MArtTypesLvwCtrl(WTL::CImageList& images, HWND listView);
  MArtTypesLvwCtrl& operator=(HWND listView);

  void SetFilter(QelDataMan::VyxQueryArtType mask) { m_filter = mask; }
  QelDataMan::VyxQueryArtType GetFilter() const { return m_filter; }
  void SetArtTypes(QelDataMan::VyxQueryArtType mask);
  QelDataMan::VyxQueryArtType GetArtTypes() const;
  MListViewCtrl& List() { return m_list; }

 protected:
  long InsertItem(const char16_t* text, long image, QelDataMan::VyxQueryArtType kind);
  long InsertItem(unsigned textId, long image, QelDataMan::VyxQueryArtType kind);

 private:
  void Fill();
  MListViewCtrl m_list;
  WTL::CImageList& m_images;
  QelDataMan::VyxQueryArtType m_filter = QelDataMan::queryAllTypes;
};
