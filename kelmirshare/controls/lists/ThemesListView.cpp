// The themes check list (see ThemesListView.h).
#include "kelmirshare/controls/lists/ThemesListView.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/StringRes.h"

using namespace QelDataMan;

CThemesListViewBase& CThemesListViewBase::operator=(HWND hwnd) {
  m_hWnd = hwnd;
  InitList();
  return *this;
}

void CThemesListViewBase::InitList() {
  SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES, LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
  SetImageList(KelmirGUIPrimitives::GetImlListView(), LVSIL_SMALL);
  MListViewCtrl::InsertColumn(0, 2000L, LVCFMT_LEFT, 1);
}

int CThemesListViewBase::ThemeIcon(long type) {
  if (type & 1) return 34;
  if (type & 16) return 48;
  if (type & 4) return 36;
  if (type & 8) return 58;
  return 35;
}

int CThemesListViewBase::AddItem(const MThemeEx& theme) {
  int i = WTL::CListViewCtrl::InsertItem(0xFFFF, u"", -1);
  if (i < 0) return i;
  MListViewCtrl::SetItem(i, 0, LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE, theme.GetName().GetString(),
                         ThemeIcon(static_cast<long>(theme.GetType())), 0, 0, theme.GetThemeID());
  return i;
}

void CThemesListViewBase::AddItems(MThemeEnum& themes) {
  try {
    while (themes.MoveNext()) AddItem(*themes.GetCurrent());
  } catch (const mySTL::Error&) {
    LogCaughtError("themes list: filling the rows");
  }
  FitColumns(-1);
}

void CThemesListViewBase::AddAllThemes(const MManagerEx& man) {
  try {
    MThemeColPtr col = man.GetThemes();
    MThemeEnumPtr themes = col->GetEnumerator();
    AddItems(*themes);
  } catch (const mySTL::Error&) {
    LogCaughtError("themes list: reading the themes");
  }
}

CString CThemesListViewBase::GetCheckGUIDs(const MManagerEx& man) {
  std::vector<long> ids;
  GetChecks(ids);
  if (ids.empty()) return CString();
  try {
    CComaSepStr list(CString(u", "), false);
    MThemeColPtr col = man.GetThemes();
    for (long id : ids) {
      MThemeExPtr theme = col->Read(id);
      list.Add(theme->GetModifyInfo()->GetGUIDStr());
    }
    return list;
  } catch (const mySTL::Error&) {
    return CString();
  }
}

void CThemesListViewBase::SetCheckGUIDs(const MManagerEx& man, const CString& guids) {
  std::vector<CString> pieces;
  CComaSepStr::ComaSepToVStrings(guids, pieces, CString(u","));
  ClearAllChecks();
  try {
    MThemeColPtr col = man.GetThemes();
    for (const CString& piece : pieces) {
      MThemeEnumPtr found = col->Find(piece, 16);
      while (found->MoveNext()) {
        long row = FindItemByData(found->GetCurrent()->GetThemeID());
        if (row >= 0) SetCheckState(static_cast<int>(row), TRUE);
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("themes list: checking the chosen themes");
  }
}
