// Column layouts of the article list windows, stored per view id as one line of text
// in the settings section "Views" (empty or missing: the view's default layout, a
// string of the resource library chosen by the view id).
//
// Layout text: items separated by ";" (empty items skipped). "hideautopreview" turns
// the auto preview off (written last). A column item is name "=" width, then ",fixed",
// ",asc" or ",desc" (exact, case-sensitive; other values ignored); an item without
// "=" is ignored. A width of 0 or less hides the column. Example:
// Img=20,fixed;Title=250,asc;Modified=120;hideautopreview
//
// "ViewsVer" in "Views" is the version of the stored layouts (12). The first
// CListColumns of a process brings older stored layouts up to it by emptying the
// layouts of the views whose columns changed; a version above 12 (a newer build's) is
// left as it stands.
#pragma once

#include <vector>

#include "kelmirshare/controls/lists/MultiLinesListBox.h"
#include "platform/text/CString.h"

class CListColumn {
 public:
  CListColumn() = default;
  CListColumn(const CString& name, int width, bool fixed = false, long sort = 0)
      : m_name(name), m_width(width), m_fixed(fixed), m_sort(sort) {}

  bool IsVisible() const { return m_width > 0; }
  void MakeVisible() {
    if (m_width < 0) m_width = -m_width;
  }
  bool IsSort() const { return m_sort != 0; }
  void SetSortAsc() { m_sort = CMultiLinesListBoxImpl::SortAsc; }
  void SetSortDesc() { m_sort = CMultiLinesListBoxImpl::SortDesc; }
  // The column's item of the layout text.
  CString GetValue() const;
  bool operator==(const CListColumn& o) const {
    return m_name == o.m_name && m_width == o.m_width && m_fixed == o.m_fixed && m_sort == o.m_sort;
  }

  struct CListColumn_FindByName {
    CString name;
    bool operator()(const CListColumn& c) const { return c.m_name == name; }
  };

  CString m_name;
  int m_width = 0;
  bool m_fixed = false;
  long m_sort = 0;  // 0, SortAsc or SortDesc
};

class CListColumns : public std::vector<CListColumn> {
 public:
  static constexpr LONG kVersion = 12;

  // Brings the stored layouts up to date once per process; loads the view's layout
  // when viewId is not 0 and load is true.
  explicit CListColumns(UINT viewId = 0, bool forceDefault = false, bool load = true);

  // The stored layout (unless forceDefault), else the default; the default also when
  // the stored text gives no column.
  void Load(UINT viewId, bool forceDefault);
  // Parses the text; true when it gave at least one column.
  bool Load(const CString& text);
  void Store() const;
  CString GetStoreData() const;
  CString GetDeault() const { return GetDeault(m_viewId); }
  static CString GetDeault(UINT viewId);
  // The string id of the view's default layout.
  static UINT DefaultStringId(UINT viewId);
  static void DeleteSetting(UINT viewId);
  // The upgrade of the stored layouts (at most once per process).
  static void VersUpdate();
  // Tests: lets the next VersUpdate run again.
  static void ResetVersUpdate();

  UINT GetViewID() const { return m_viewId; }
  bool IsAutoPrev() const { return m_autoPrev; }
  void AutoPrev(bool on) { m_autoPrev = on; }
  CListColumn* Find(const CString& name);
  const CListColumn* Find(const CString& name) const;

 private:
  UINT m_viewId = 0;
  bool m_autoPrev = true;
};
