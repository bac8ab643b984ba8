/*
 * Turns a view's column layout into one line of text and back, and keeps that text in the
 * application settings under the view id. Loading prefers the stored text and falls back to the
 * view's default string; storing writes the columns in list order. Before the first layout of a
 * process is read, the stored layouts are upgraded, so a load does not see a layout that the
 * upgrade would have emptied. An empty stored text counts as no layout throughout.
 */
#include "kelmirshare/controls/lists/ListColumns.h"

#include <algorithm>
#include <atomic>

#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/KelmirOptions.h"

namespace {

constexpr const char16_t* kSection = u"Views";
constexpr const char16_t* kVersionValue = u"ViewsVer";
constexpr const char16_t* kNoPreview = u"hideautopreview";
std::atomic<bool> g_versUpdated{false};

CString ViewKey(UINT viewId) {
  CString key;
  key.Format(u"%u", viewId);
  return key;
}

// Splits at the separator, keeping empty parts.
std::vector<CString> Split(const CString& text, char16_t sep) {
  // An empty text gives one empty part, so the result has at least one element; "a;;b" gives "a",
  // "" and "b".
  std::vector<CString> parts;
  int start = 0;
  for (;;) {
    int at = text.Find(sep, start);
    if (at < 0) {
      parts.push_back(text.Mid(start));
      return parts;
    }
    parts.push_back(text.Mid(start, at - start));
    start = at + 1;
  }
}

// A decimal width as _wtol reads it: a sign and digits (anything else ends it).
int ParseWidth(const CString& text) {
  // The bound on value stops the loop before an int could overflow: the result has at most nine
  // digits. "250px" gives 250, and an empty text gives 0, which hides the column.
  int i = 0;
  bool negative = false;
  if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  while (i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000) value = value * 10 + (text[i++] - u'0');
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

CString CListColumn::GetValue() const {
  CString item;
  item.Format(u"%s=%d", m_name.GetString(), m_width);
  if (m_fixed) item += u",fixed";
  if (m_sort == CMultiLinesListBoxImpl::SortAsc) item += u",asc";
  if (m_sort == CMultiLinesListBoxImpl::SortDesc) item += u",desc";
  return item;
}

// With load false the list stays empty but keeps the view id, so a caller can build a layout by
// hand and Store it under that view.
CListColumns::CListColumns(UINT viewId, bool forceDefault, bool load) : m_viewId(viewId) {
  VersUpdate();
  if (viewId != 0 && load) Load(viewId, forceDefault);
}

void CListColumns::Load(UINT viewId, bool forceDefault) {
  m_viewId = viewId;
  CString text;
  if (!forceDefault) text = ReadAppString(kSection, ViewKey(viewId), u"");
  if (text.IsEmpty()) text = GetDeault(viewId);
  // Reached with a stored text that holds no column, such as "hideautopreview" alone. The second
  // Load starts from scratch, so the preview setting then comes from the default too.
  if (!Load(text)) Load(GetDeault(viewId));
}

bool CListColumns::Load(const CString& text) {
  // Both parts of the state are reset first, since the object may already hold another layout.
  clear();
  m_autoPrev = true;
  for (const CString& item : Split(text, u';')) {
    if (item.IsEmpty()) continue;
    if (item == kNoPreview) {
      m_autoPrev = false;
      continue;
    }
    int eq = item.Find(u'=');
    if (eq < 0) continue;
    CListColumn column;
    column.m_name = item.Left(eq);
    std::vector<CString> values = Split(item.Mid(eq + 1), u',');
    // Only the first value is read by its position, as the width. The marks after it may stand in
    // any order, and of "asc" and "desc" the later one wins.
    for (size_t i = 0; i < values.size(); ++i) {
      const CString& v = values[i];
      if (i == 0) {
        column.m_width = ParseWidth(v);
      } else if (v == u"fixed") {
        column.m_fixed = true;
      } else if (v == u"asc") {
        column.SetSortAsc();
      } else if (v == u"desc") {
        column.SetSortDesc();
      }
    }
    push_back(column);
  }
  return !empty();
}

// Writes what Load(text) reads back. Hidden columns are written too, with their width of 0 or
// less, so their place and width survive.
CString CListColumns::GetStoreData() const {
  CString text;
  for (const CListColumn& c : *this) {
    if (!text.IsEmpty()) text += u";";
    text += c.GetValue();
  }
  if (!m_autoPrev) {
    if (!text.IsEmpty()) text += u";";
    text += kNoPreview;
  }
  return text;
}

void CListColumns::Store() const { WriteAppString(kSection, ViewKey(m_viewId), GetStoreData()); }

// Emptying the value is enough, because Load takes an empty text for a missing one.
void CListColumns::DeleteSetting(UINT viewId) { WriteAppString(kSection, ViewKey(viewId), u""); }

// The pointer leads into the vector, so adding or clearing columns makes it invalid. Of several
// columns with one name, the first is found.
CListColumn* CListColumns::Find(const CString& name) {
  auto it = std::find_if(begin(), end(), CListColumn::CListColumn_FindByName{name});
  return it == end() ? nullptr : &*it;
}

const CListColumn* CListColumns::Find(const CString& name) const {
  auto it = std::find_if(begin(), end(), CListColumn::CListColumn_FindByName{name});
  return it == end() ? nullptr : &*it;
}

// Both ends of a range belong to it: 33214 lies in 33212 to 33217 and gives 7013. 33410 has its
// own entry between two ranges of 7018. An id in no range gets 7009.
UINT CListColumns::DefaultStringId(UINT id) {
  struct Range {
    UINT from, to, string;
  };
  static const Range table[] = {
      {33202, 33202, 7000}, {33205, 33205, 7001}, {33204, 33204, 7002}, {33203, 33203, 7003},
      {33201, 33201, 7004}, {33049, 33049, 7005}, {33003, 33003, 7006}, {33210, 33210, 7007},
      {33099, 33099, 7008}, {33208, 33208, 7010}, {33308, 33308, 7011}, {34014, 34014, 7012},
      {33200, 33200, 7013}, {33212, 33217, 7013}, {33300, 33300, 7014}, {33206, 33206, 7015},
      {33306, 33306, 7016}, {33209, 33209, 7017}, {33309, 33309, 7017}, {33901, 33901, 7017},
      {32783, 32783, 7018}, {33307, 33307, 7018}, {33321, 33321, 7018}, {33400, 33409, 7018},
      {33411, 33499, 7018}, {33211, 33211, 7019}, {32795, 32795, 7020}, {33910, 33910, 7020},
      {33304, 33304, 7021}, {33302, 33302, 7022}, {33305, 33305, 7023}, {33301, 33301, 7024},
      {33303, 33303, 7025}, {33600, 33600, 7026}, {33219, 33219, 7027}, {33220, 33220, 7028},
      {33222, 33222, 7028}, {33320, 33320, 7029}, {33322, 33322, 7029}, {33602, 33602, 7030},
      {33902, 33903, 7031}, {33905, 33905, 7031}, {33900, 33900, 7032}, {33906, 33907, 7033},
      {33908, 33908, 7034}, {33110, 33110, 7035}, {33410, 33410, 7036},
  };
  for (const Range& r : table)
    if (id >= r.from && id <= r.to) return r.string;
  return 7009;
}

CString CListColumns::GetDeault(UINT viewId) { return CStringResource(static_cast<int>(DefaultStringId(viewId))); }

void CListColumns::ResetVersUpdate() { g_versUpdated = false; }

void CListColumns::VersUpdate() {
  // The exchange lets a single caller through, even when several threads arrive together.
  if (g_versUpdated.exchange(true)) return;
  const LONG version = ReadAppLong(kSection, kVersionValue, 0);
  if (version == kVersion) return;
  if (version > kVersion) return;  // a newer build's layouts stay as they are
  // Version 0 means that no version was stored; then no layout is emptied and only the current
  // version is written.
  if (version >= 1) {
    struct Step {
      LONG from;
      std::vector<UINT> views;
    };
    const Step steps[] = {
        {1, {32795}}, {2, {33003}}, {3, {32795}}, {4, {33219}}, {5, {}},           {6, {}},
        {7, {33209, 33309}}, {8, {33901}}, {9, {33906, 33907}}, {10, {32795}}, {11, {33110, 33410}},
    };
    for (const Step& step : steps) {
      // A step applies when the stored version is not above its number. From version 9, steps 9,
      // 10 and 11 run and empty views 33906, 33907, 32795, 33110 and 33410.
      if (step.from < version) continue;
      for (UINT view : step.views) DeleteSetting(view);
      if (step.from == 5) SetNeedShowWarning(5032, true);
      if (step.from == 6) CKelmirOptions::UpdateReg6To7();
    }
  }
  // Written after the steps, so an upgrade that was cut short runs again in the next process.
  WriteAppLong(kSection, kVersionValue, kVersion);
}
