#include "kelmirshare/controls/lists/ThemesWnd.h"

#include "kelmirshare/controls/graphics/GUIPrimitives.h"
#include "kelmirshare/find/SpecialViews.h"
#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"
#include "platform/com/ComUtil.h"
#include "platform/time/Clock.h"

using namespace QelDataMan;

namespace {

IThemesReport* g_report = nullptr;

// The unread articles of the kinds in that theme (what stored query 8 counts in the
// current theme, asked of the row's own theme).
long CountUnreadInTheme(const MManagerEx& man, long themeId, long kinds) {
  const BoundSql unread =
      BindStatement(16, {static_cast<long>(propUnread), CString(u"PropValueL=1") + QueryArtTypeThemeToSQL(themeId, kinds)});
  MRecord rec(man.GetDatabase());
  return rec.ExecQuery(BoundSql{CString(u"SELECT Count(*) FROM (") + unread.sql + u")", unread.params}) ? rec.GetLong(0) : 0;
}

}  // namespace

CThemesWndBase::CThemesWndBase(MManagerEx* man) : MBaseListWnd(1, 236, man) { ModifyIntStyle(IS_FITCOLUMNS, 0); }

void CThemesWndBase::SetReport(IThemesReport* report) { g_report = report; }

bool CThemesWndBase::HasReport() { return g_report != nullptr; }

LRESULT CThemesWndBase::OnCreate() {
  MBaseListWnd::OnCreate();
  m_themeIconsList = AddImageList(KelmirGUIPrimitives::GetImlThemeIcons());
  return 0;
}

// ---------------------------------------------------------------- columns

int CThemesWndBase::InsertColumn(const CString& name) {
  if (name == u"Name") return m_colName = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES);
  if (name == u"NewUnread")
    return m_colUnread = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT | CT_IMAGES | CT_CENTER);
  if (name == u"LastSync") return m_colLastSync = AddNamedColumn(name, GetColumnTitle(name), CT_TEXT);
  return MBaseListWnd::InsertColumn(name);
}

CString CThemesWndBase::GetColumnTitle(const CString& name) {
  if (name == u"Name") return CStringResArray(2070)[3];
  if (name == u"NewUnread") return CStringResArray(2070)[1];
  if (name == u"LastSync") return CStringResArray(2070)[2];
  return MBaseListWnd::GetColumnTitle(name);
}

void CThemesWndBase::InitColumns(bool resetToDefault) {
  MBaseListWnd::InitColumns(resetToDefault);
  SetQuickSearchColumn(m_colName);
}

void CThemesWndBase::DeleteAllColumns() {
  MBaseListWnd::DeleteAllColumns();
  m_colName = m_colUnread = m_colLastSync = -1;
}

// ---------------------------------------------------------------- rows

IEnumerator* CThemesWndBase::GetCollection() {
  if (!m_man) mySTL::ThrowNotInitialized();
  CString query = GetParams().GetValue(u"FindXML");
  if (query.IsEmpty()) return m_man->GetThemes()->GetEnumerator().release();
  const CString marker = u"<?FindXMLSort?>";
  if (query.Find(marker) >= 0 && GetSort().IsSort()) {
    const int column = GetSort().m_column;
    const char16_t* key = column >= 0 && column == m_colName ? u"Name" : column >= 0 && column == m_colTitle ? u"Title" : nullptr;
    if (key) {
      CString sort = CXMLQueryBuild::SortSubQuery(key, GetSort() == SortDesc);
      if (!sort.IsEmpty()) {
        query.Replace(marker, sort);
        SetSortedQuery(true);
      }
    }
  }
  return m_man->FindXMLThemesThemeRes(-1, query).release();
}

MListRecord CThemesWndBase::GetCurrent(IEnumerator& items) {
  auto* theme = static_cast<MThemeEx*>(items.GetCurrentPure());
  return MListRecord(theme ? theme->GetThemeID() : 0, theme);
}

int CThemesWndBase::InsertItem(const MListRecord& record) {
  const MThemeEx& theme = record.Item<MThemeEx>();
  return CMultiLinesListBoxImpl::AddItem(theme.GetName(), theme.GetThemeID());
}

void CThemesWndBase::FillItem(long row, const MListRecord& record) {
  const MThemeEx& theme = record.Item<MThemeEx>();
  const int r = static_cast<int>(row);
  if (m_colTitle >= 0) SetItemValue(r, m_colTitle, theme.GetTitle());
  if (m_colName >= 0) SetItemValue(r, m_colName, theme.GetName());
  if (m_colSharing >= 0) {
    const long type = theme.GetType();
    int image = 35, tip = 3;
    if (type & stLocal) {
      image = 34;
      tip = 0;
    } else if (type & stReadOnly) {
      image = 48;
      tip = 1;
    } else if (type & stMobility) {
      image = 36;
      tip = 2;
    } else if (type & stIsRoleAdmin) {
      image = 58;
      tip = 4;
    }
    SetItemValue(r, m_colSharing, CMLImage(image, CStringResArray(2163)[tip], 0, true));
  }
}

void CThemesWndBase::ReadRowData(MRowData* data, const MListRecord& record) {
  MThemeEx& theme = record.Item<MThemeEx>();
  data->SetArtID(theme.GetThemeID());
  data->Add(new CValue(vcDisabled, theme.GetSettingL(72) > 0));
  data->Add(new CValue(vcEmphasis, theme.GetSetting(12)));
  if (m_colLastSync >= 0) data->Add(new CValue(vcLastSync, theme.GetLastSyncDate()));
  const bool local = (theme.GetType() & stLocal) != 0;
  if (m_colImg >= 0) {
    if (!local && (theme.GetDirty() & 1) != 0) {
      data->Add(new CValue(vcStateImage, CMLImage(65, CStringResArray(2071)[0], 0, true)));
    } else if (!local && (theme.GetType() & stMobility) == 0 && theme.GetLastSyncDate() < kel::OleNowLocal() - 7.0) {
      data->Add(new CValue(vcStateImage, CMLImage(50, CStringResArray(2071)[1], 0, true)));
    } else {
      data->Add(new CValue(vcIconText, theme.GetIcon()));
    }
  }
  if (m_colUnread >= 0) {
    const bool messages = !local && m_man && CountUnreadInTheme(*m_man, theme.GetThemeID(), queryVOX) > 0;
    data->Add(new CValue(vcHasMessages, messages));
    long unread = 0;
    if (m_man) {
      CThemeOptions options(theme);
      unread = CountUnreadInTheme(*m_man, theme.GetThemeID(), options.GetUnreadType());
    }
    CString text;
    if (unread >= 1) text.Format(u"%d", static_cast<int>(unread));
    data->Add(new CValue(vcUnreadCount, text));
  }
}

void CThemesWndBase::FillColumn(long row, const MColumn* column) {
  const auto* value = static_cast<const CValue*>(column);
  const int r = static_cast<int>(row);
  switch (value->m_code) {
    case vcDisabled:
      SetItemEnable(r, !value->m_flag);
      break;
    case vcEmphasis:
      if (!value->m_text.IsEmpty()) SetItemTextType(r, true, false);
      break;
    case vcLastSync:
      if (m_colLastSync >= 0) SetItemValue(r, m_colLastSync, value->m_date);
      break;
    case vcStateImage:
      if (m_colImg >= 0) SetItemValue(r, m_colImg, value->m_image);
      break;
    case vcIconText:
      if (m_colImg >= 0) {
        long icon = KelmirGUIPrimitives::GetImlThemeIcons().GetIconNum(value->m_text);
        if (icon >= 0)
          SetItemValue(r, m_colImg, CMLImage(static_cast<int>(icon), CString(), m_themeIconsList, true));
        else if (CColumn* cell = GetImages(r, m_colImg))
          cell->clear();
      }
      break;
    case vcHasMessages:
      if (m_colUnread >= 0) {
        if (value->m_flag)
          SetItemValue(r, m_colUnread, CMLImage(26, CStringResArray(2143)[0], 0, true));
        else if (CColumn* cell = GetImages(r, m_colUnread))
          cell->clear();
      }
      break;
    case vcUnreadCount:
      if (m_colUnread >= 0) SetItemValue(r, m_colUnread, value->m_text);
      break;
    case vcSharingImage:
      if (m_colSharing >= 0) SetItemValue(r, m_colSharing, value->m_image);
      break;
    default:
      break;
  }
}

bool CThemesWndBase::FindQSTitel(const CString& text) {
  if (MBaseListWnd::FindQSTitel(text)) return true;
  const int dot = text.Find(u'.');
  if (dot < 0) return false;
  CString rest = text.Mid(dot + 1);
  return rest.GetLength() >= m_qsText.GetLength() && rest.Left(m_qsText.GetLength()).CompareNoCase(m_qsText) == 0;
}

// ---------------------------------------------------------------- printing

LRESULT CThemesWndBase::OnPrint(WORD, WORD, HWND, BOOL&) {
  Print();
  return 0;
}

void CThemesWndBase::Print() {
  if (!g_report || !m_man) return;
  try {
    if (!g_report->HasTemplate()) return;
    std::vector<long> ids;
    GetAllItems(ids);
    g_report->Show(ids, *m_man);
  } catch (const _com_error& e) {
    ShowInfo(e);
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  }
}
