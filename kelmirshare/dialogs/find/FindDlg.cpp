/*
 * Shows HTML search forms in an embedded browser and turns a submitted form into an XML query.
 * When a page has loaded, FillPageText replaces its placeholders with role lists, category trees
 * and folder names. A submit arrives as a navigation, which is cancelled and parsed into fields;
 * the form name then picks the method that writes the query into the shared m_xml. The finished
 * text goes to the main window or into a new search folder. IsOverThemesType switches page filling
 * and filters between ids of the current theme and account, path or GUID lists that span themes.
 */
#include "kelmirshare/dialogs/find/FindDlg.h"

#include <algorithm>
#include <cstdlib>

#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/dialogs/SelectRolesDlg.h"
#include "kelmirshare/dialogs/find/FindPickers.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/QueryExpr.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/KelmirHelp.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "kelmirshare/services/ManLight.h"
#include "platform/text/Codec.h"

using namespace QelDataMan;

namespace FindDlg {

namespace {

// The result view for mixed results: StoreArtTypes answers it when more than one item kind is
// checked, and forms that fix no kind use it directly.
constexpr unsigned kViewSeveral = 33198;
constexpr const char16_t* kDisabled = u"DISABLED OnClick=\"window.event.returnValue=false;\"";
constexpr const char16_t* kTableOpen = u"<table class=small cellspacing=0 cellpadding=0>";

// The preset periods the query engine knows: the only element names a form may choose.
constexpr const char16_t* kPresetPeriods[] = {u"Today",    u"LastWeek",   u"LastMonth", u"NextWeek",
                                              u"NextMonth", u"TodayFuture", u"TodayPast", u"YesterdayFuture"};

// "%XX" escapes decoded as UTF-8 bytes (an incomplete escape stays as it is).
CString UrlUnescape(const CString& text) {
  // Bytes are collected first and decoded together at the end, because one character may be spread
  // over several escapes: "%C3%A9" is two bytes but a single letter.
  std::string bytes;
  const std::string utf8 = text.ToUtf8();
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must be there and valid, otherwise the percent sign is copied as it is: "50%"
    // and "%4x" come out unchanged.
    if (utf8[i] == '%' && i + 2 < utf8.size() && hex(utf8[i + 1]) >= 0 && hex(utf8[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(utf8[i + 1]) * 16 + hex(utf8[i + 2])));
      i += 2;
    } else {
      bytes.push_back(utf8[i]);
    }
  }
  return CString::FromUtf8(bytes);
}

int ReplaceAll(CString& text, const char16_t* what, const CString& with) { return text.Replace(what, with); }

// The base64 form of a GUID text; empty for no GUID and for the null GUID (an entity
// without a change record), which would name nothing.
CString GuidFilterValue(const CString& guid) {
  const CString base64 = GuidStringToBase64(guid);
  return base64 == u"AAAAAAAAAAAAAAAAAAAAAA==" ? CString() : base64;
}

}  // namespace

// Parts that are empty after trimming are dropped, so "a, ,b" split at the comma gives "a" and
// "b". Callers can therefore pass an empty field and get no parts.
std::vector<CString> SplitTrimmed(const CString& text, const char16_t* separator) {
  std::vector<CString> parts, out;
  CComaSepStr::ComaSepToVStrings(text, parts, CString(separator));
  for (CString part : parts) {
    part.Trim();
    if (!part.IsEmpty()) out.push_back(part);
  }
  return out;
}

// ---------------------------------------------------------------- the request

CFindDlg::CHtmlGetReq::CHtmlGetReq(const CString& url) {
  const int schemeEnd = url.Find(u"://");
  if (schemeEnd < 0) return;
  m_scheme = url.Left(schemeEnd);
  CString rest = url.Mid(schemeEnd + 3);
  int hostEnd = rest.FindOneOf(u"/?");
  m_form = hostEnd < 0 ? rest : rest.Left(hostEnd);
  const int question = rest.Find(u'?');
  if (question < 0) return;
  CString query = rest.Mid(question);
  while (!query.IsEmpty() && query[0] == u'?') query.Delete(0, 1);
  int i = 0;
  while (i < query.GetLength()) {
    const int equals = query.Find(u'=', i);
    if (equals < 0) break;
    int amp = query.Find(u'&', equals);
    if (amp < 0) amp = query.GetLength();
    CString name = query.Mid(i, equals - i);
    // Names are stored in lower case and the lookups lower theirs too, so the case used in the
    // page does not matter.
    name.MakeLower();
    CString value = query.Mid(equals + 1, amp - equals - 1);
    // Has to come before the unescaping: a typed plus sign arrives as "%2B" and would otherwise be
    // turned into a space as well.
    value.Replace(u'+', u' ');
    value = UrlUnescape(value);
    // A repeated name, as from a group of check boxes, collects its values in order. Empty values
    // are not stored, so a text box left blank looks the same as a missing field to IsParam and
    // CopyField.
    if (!name.IsEmpty() && !value.IsEmpty()) m_fields[name].push_back(value);
    i = amp + 1;
  }
}

bool CFindDlg::CHtmlGetReq::IsParam(CString name) const {
  name.MakeLower();
  return m_fields.count(name) != 0;
}

CString CFindDlg::CHtmlGetReq::GetValue(CString name, unsigned index) const {
  name.MakeLower();
  auto it = m_fields.find(name);
  if (it == m_fields.end() || index >= it->second.size()) return CString();
  return it->second[index];
}

// The default is used only when the value is missing. A value that does not start with a number
// gives 0.
int CFindDlg::CHtmlGetReq::GetValueI(const char16_t* name, unsigned index, int def) const {
  const CString value = GetValue(name, index);
  if (value.IsEmpty()) return def;
  return static_cast<int>(std::strtol(value.ToUtf8().c_str(), nullptr, 10));
}

int CFindDlg::CHtmlGetReq::GetValsCount(CString name) const {
  name.MakeLower();
  auto it = m_fields.find(name);
  return it == m_fields.end() ? 0 : static_cast<int>(it->second.size());
}

// ---------------------------------------------------------------- window and navigation

HWND CFindDlg::Create(HWND parent, RECT& rect, LPCWSTR, DWORD style, DWORD exStyle) {
  HWND hwnd = MHtmlWnd<CFindDlg>::Create(parent, rect, u"about:blank", style | WS_VSCROLL, exStyle);
  // Links in the page call this action with the operand to add. The callback holds this object's
  // pointer, so the object has to live as long as the browser can call it.
  if (hwnd && m_pBrowser)
    kel::html::RegisterPageAction(m_pBrowser.GetInterfacePtr(), u"AddQuery",
                                  [this](const std::u16string& argument) { AddQuery(argument); });
  return hwnd;
}

// Throws instead of returning null, so code that needs the database has to run under a handler for
// mySTL::Error.
QelDataMan::MManagerEx& CFindDlg::Manager() const {
  if (!m_manager) throw mySTL::Error(0, CString(u"This object is not initialized (auto_ptr)."));
  return *m_manager;
}

CString CFindDlg::GetHtmlResUrl(const char16_t* page) {
  // The module path is worked out once per process and reused for each address.
  static const CString prefix = CString(u"res://") + MakeAppPath(u"KelmirHtmlRes.dll") + u"/";
  return prefix + page;
}

void CFindDlg::ShowFirstPage() { Navigate2(GetHtmlResUrl(u"FIND_TOP.HTM")); }

// These caches belong to one database. Emptying them is enough, since RoleInfosInit and
// GetUserList fill them again at the next use.
void CFindDlg::OnDBChanged() {
  m_roleInfos.clear();
  m_usersAll = CString();
  m_usersPersonal = CString();
}

void CFindDlg::BeforeNavigate2(IUnknown* browser, const std::u16string& url, VARIANT_BOOL* cancel) {
  OnBeforeNavigate2(url, cancel);
  // The base class sees only navigations that were not cancelled above.
  if (!cancel || *cancel == VARIANT_FALSE) MHtmlWnd<CFindDlg>::BeforeNavigate2(browser, url, cancel);
}

void CFindDlg::OnBeforeNavigate2(const std::u16string& url, VARIANT_BOOL* cancel) {
  // Must be let through first: the links made by ShowQueriesList are script addresses and would
  // fail the test for own pages below.
  if (IsJavaScriptURL(url)) return;
  if (IsSubmitURL(url)) {
    *cancel = VARIANT_TRUE;
    // The form is never really sent. Its address is read as a request while the navigation itself
    // stays cancelled, so the page remains on screen.
    MakeSubmit(CString(url.c_str()));
    return;
  }
  if (url == u"help://help/") {
    *cancel = VARIANT_TRUE;
    KelmirHelp::ShowLocalKelmirHelp(m_hWnd, 33705, true);
    return;
  }
  // Only our own pages and the empty page are ever loaded here.
  const CString prefix = GetHtmlResUrl(u"");
  const CString address(url.c_str());
  // The prefix is compared without case, and an address containing ".." is refused even when the
  // prefix fits.
  const bool ours = address.Left(prefix.GetLength()).CompareNoCase(prefix) == 0 && address.Find(u"..") < 0;
  if (!ours && url != u"about:blank") {
    *cancel = VARIANT_TRUE;
    return;
  }
  CString upper = address;
  upper.MakeUpper();
  if (upper.Find(u"FIND_TOP.HTM") >= 0) OnShowTop();
}

// ---------------------------------------------------------------- folder context, roles

void CFindDlg::SetFolder(long folderId) {
  // Remembers the GUID and title of the folder for ShowFolders, which puts them into the page when
  // it is filled. An id of zero or less, an unknown folder or a read error leaves the search
  // without a folder.
  m_folders.clear();
  if (folderId <= 0) return;
  try {
    MArticleExPtr folder = Manager().GetArticles(queryAll)->Read(folderId);
    if (!folder.get()) return;
    m_folders.emplace_back(folder->GetModifyInfo()->GetGUIDStr(), folder->GetTitleUser());
  } catch (const mySTL::Error&) {
    m_folders.clear();
  }
}

void CFindDlg::RoleInfosInit() {
  if (!m_roleInfos.empty()) return;
  try {
    MRoleEnumPtr roles = Manager().GetRoles()->GetEnumerator();
    while (roles->MoveNext()) {
      const MRoleEx& role = *roles->GetCurrent();
      // Roles with ids below 100 never enter the cache, so they are neither offered in the user
      // lists nor accepted by RoleFiletr.
      if (role.GetRoleID() < 100) continue;
      m_roleInfos[role.GetRoleID()] = RoleInfo(role.GetName(), role.GetModifyInfo()->GetGUIDStr(), role.GetPersonal());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: reading the roles");
  }
}

// ---------------------------------------------------------------- page filling

CString CFindDlg::HtmlText(const CString& text) {
  CString html = XmlTags::TextToHtml(text);
  // The apostrophe is escaped in addition to what TextToHtml does, so the text cannot end an
  // attribute value written in single quotes.
  html.Replace(u"'", u"&#39;");
  return html;
}

CString CFindDlg::GetDisplayStyleTag(bool inlineShown) {
  return CString(u"style=\"display:") + (inlineShown ? u"inline" : u"none") + u";\"";
}

// Called once the page has loaded. Errors of any type, COM errors included, are logged here and do
// not reach the browser's event call.
void CFindDlg::OnDonloadComplete() {
  try {
    IHTMLDocument2Ptr doc = GetDocument();
    IHTMLElementPtr body = GetBody();
    OnDonloadComplete(doc.GetInterfacePtr(), body.GetInterfacePtr());
  } catch (...) {
    LogCaughtError("find dialog: filling the page");
  }
}

// Answers whether anything was replaced, so that an untouched page is not written back. The search
// text goes in after the other placeholders, so a user who types the name of one of them does not
// get it filled.
bool CFindDlg::FillPageText(CString& text) {
  bool changed = false;
  // The personal list has to come first: the second placeholder is the beginning of this one, and
  // in the other order each personal list would be filled with all roles. The compound assignments
  // do not stop at the first true, so each step runs.
  changed |= ShowUserList(text, u"<KELMIR::USERSLISTPERSONAL", true);
  changed |= ShowUserList(text, u"<KELMIR::USERSLIST", false);
  changed |= ShowCategoriesTree(text);
  changed |= ShowQueriesList(text);
  changed |= FindKeywordDisabled(text);
  changed |= QueriesCombDisabled(text);
  changed |= ShowDocumentStates(text);
  changed |= ShowFolders(text);
  changed |= ShowThemes(text);
  changed |= SetSaveResCaption(text);
  // The user's search text, escaped: it never becomes markup of the page.
  changed |= ReplaceAll(text, u"<KELMIR::ZDFINDVAL>", HtmlText(m_searchText)) > 0;
  // Inside an attribute value the page's text holds the marker escaped.
  changed |= ReplaceAll(text, u"&lt;KELMIR::ZDFINDVAL&gt;", HtmlText(m_searchText)) > 0;
  return changed;
}

void CFindDlg::OnDonloadComplete(IHTMLDocument2* doc, IHTMLElement* body) {
  if (!body) return;
  _bstr_t html;
  if (SUCCEEDED(body->get_innerHTML(html.GetAddress())) && html.length() > 0) {
    CString text(static_cast<const char16_t*>(html));
    // Writing the text back creates the page's elements anew. The display and disabled settings
    // below are made on elements and would be lost if they came earlier.
    if (FillPageText(text)) body->put_innerHTML(_bstr_t(text.GetString()));
    if (ReadAppLong(u"Options", u"FindShowCreature", 0) != 0)
      for (const char16_t* row : {u"trPig", u"trArrowBorder", u"trArrow"}) SetDisplay(doc, row, u"");
    // Row visibility is set after the text has been written, by element name; a page without the
    // row is left alone by SetDisplay.
    if (!IsShowQueriesCombiner()) SetDisplay(doc, u"trQueriesCombiner", u"none");
  }
  if (m_type & SubmitHidden) {
    SetDisplay(doc, u"cmdSubmit", u"none");
    SetDisplay(doc, u"trSaveFolder", u"none");
  }
  if (m_type & ReadOnly) {
    // Every form control of the page is disabled (a read-only view offers no input).
    _com_ptr_t<IHTMLElementCollection> all;
    if (doc && SUCCEEDED(doc->get_all(&all)) && all) {
      LONG count = 0;
      all->get_length(&count);
      for (LONG i = 0; i < count; ++i) {
        _com_ptr_t<IUnknown> item;
        if (FAILED(all->item(_variant_t(static_cast<long>(i)), _variant_t(0L), &item)) || !item) continue;
        // Items that do not offer the input interface are passed over.
        IHTMLInputElementPtr input;
        if (SUCCEEDED(item->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input))) && input)
          input->put_disabled(VARIANT_TRUE);
      }
    }
  }
  if (m_type & BackHidden) SetDisplay(doc, u"cmdBack", u"none");
  if (m_type & ShowFindTopBack) SetDisplay(doc, u"trFindTopZdBack", u"");
}

void CFindDlg::SetDisplay(IHTMLDocument2* doc, const char16_t* name, const char16_t* value) {
  // The pages differ in what they contain, so a missing element is no error. An empty value
  // removes the inline display setting, which brings back what the style sheet or the element's
  // default says.
  IHTMLElementPtr element = GetElement(IHTMLDocument2Ptr(doc), name, 0);
  if (!element) return;
  _com_ptr_t<IHTMLStyle> style;
  if (SUCCEEDED(element->get_style(&style)) && style) style->put_display(_bstr_t(value));
}

// Replaces each placeholder together with its NAME attribute. For one named chkCreator, written
// with a single space before NAME, the attribute starts 19 characters after the placeholder's
// start, the name at 25 and its end at 35. Everything before 37 is cut out and the list put in its
// place.
bool CFindDlg::ShowUserList(CString& text, const char16_t* placeholder, bool personal) {
  bool changed = false;
  int from = 0;
  for (;;) {
    const int at = text.Find(placeholder, from);
    if (at < 0) break;
    const int nameAt = text.Find(u"NAME=\"", at);
    if (nameAt < 0) break;
    const int nameEnd = text.Find(u"\">", nameAt + 6);
    // A placeholder without a complete, non-empty name ends the search; what was replaced up to
    // then is kept.
    if (nameEnd < 0) break;
    const CString name = text.Mid(nameAt + 6, nameEnd - nameAt - 6);
    if (name.IsEmpty()) break;
    const CString html = IsOverThemesType() ? GetSelectUsersHtml(name) : GetUserList(name, personal);
    text = text.Left(at) + html + text.Mid(nameEnd + 2);
    changed = true;
    // Go on after what was inserted: a role name never makes a placeholder again.
    from = at + html.GetLength();
  }
  return changed;
}

// Both tables, all roles and personal ones, are built together on first use and kept with the
// neutral box name chkName. Each call then works on a copy and puts the wanted name in, so several
// lists on a page share one reading of the roles.
CString CFindDlg::GetUserList(const char16_t* name, bool personal) {
  RoleInfosInit();
  if (m_usersAll.IsEmpty()) {
    // The first row has the value -1, which RoleFiletr writes as CurrentUser and not as a
    // particular role.
    const CString head = CString(kTableOpen) +
                         u"<tr><td><input type=checkbox value=-1 name=chkName HIDEFOCUS><i>" +
                         HtmlText(CStringResource(2238)) + u"</i></td></tr>";
    m_usersAll = head;
    m_usersPersonal = head;
    auto row = [](long id, const RoleInfo& info) {
      CString text;
      text.Format(u"<tr><td><input type=checkbox value=%d name=chkName HIDEFOCUS>", static_cast<int>(id));
      return text + HtmlText(info.name) + u"</td></tr>";
    };
    try {
      long mine = 0;
      if (MThemeExPtr theme = Manager().GetCurrentTheme(); theme.get()) mine = theme->GetCurrentRoleID();
      auto own = m_roleInfos.find(mine);
      // The user's own role follows directly after the current user row. It is left out when its
      // name is the same as that row's text, since the list would then show the same words twice.
      if (own != m_roleInfos.end() && OwnRoleShownAsCurrentUser() != mine) {
        m_usersAll += row(own->first, own->second);
        m_usersPersonal += row(own->first, own->second);
      }
      // Two passes over the same roles: the first adds those not hidden from sharing, the second
      // puts the hidden ones at the end. The own role is skipped in both because it has been dealt
      // with above.
      for (bool hidden : {false, true})
        for (const auto& [id, info] : m_roleInfos) {
          if (id == mine || info.IsHideSharing() != hidden) continue;
          m_usersAll += row(id, info);
          if (info.IsPersonal()) m_usersPersonal += row(id, info);
        }
    } catch (const mySTL::Error&) {
      // The rows collected before the error stay, and the table is still closed properly below.
      LogCaughtError("find dialog: listing the users");
    }
    m_usersAll += u"</table>";
    m_usersPersonal += u"</table>";
  }
  CString list = personal ? m_usersPersonal : m_usersAll;
  list.Replace(u"chkName", HtmlText(CString(name)));
  return list;
}

// Gives the id of the user's own role when its trimmed name equals the text of the current user
// row, ignoring case, and 0 otherwise. GetUserList compares the answer with the own id to avoid a
// double entry.
long CFindDlg::OwnRoleShownAsCurrentUser() {
  RoleInfosInit();
  try {
    MThemeExPtr theme = Manager().GetCurrentTheme();
    const long mine = theme.get() ? theme->GetCurrentRoleID() : 0;
    auto own = m_roleInfos.find(mine);
    if (own == m_roleInfos.end()) return 0;
    CString name = own->second.name;
    name.Trim();
    return name.CompareNoCase(CString(CStringResource(2238))) == 0 ? mine : 0;
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: reading the user's role");
    return 0;
  }
}

CString CFindDlg::GetSelectUsersHtml(const CString& name) {
  // The first three characters, the "chk" of the box name, are cut off: chkModifier becomes
  // Modifier and gives txtModifier, cmdSelAccountModifier and the hidden txtModifierIDs.
  // OnHDClickAccounts and RoleFiletrOverThemes build the same names, so they have to change
  // together.
  const CString n = HtmlText(name.Mid(3));
  return CString(u"<input class=\"text_field\" type=\"text\" name=\"txt") + n +
         u"\" style=\"width:75%;\" READONLY><input class=\"text_field_selbtn\" type=\"button\" name=\"cmdSelAccount" + n +
         u"\" VALUE=\"...\" HIDEFOCUS><input type=\"hidden\" name=\"txt" + n + u"IDs\">";
}

namespace {
// Writes the tree depth first, so children follow directly below their parent. Without a parent it
// starts with the top categories of the given type. Each level catches its own errors: a branch
// that cannot be read is logged and its siblings still appear.
void CategoriesRows(CString& out, MManagerEx& man, long type, const MCategoryEx* parent, int depth) {
  try {
    MCategoryEnumPtr categories = parent ? parent->GetChildren()->GetEnum() : man.GetCategories(type)->GetEnum();
    while (categories->MoveNext()) {
      // A copy, because its address is passed down while the children are listed.
      const MCategoryEx category = *categories->GetCurrent();
      out += u"<tr>";
      for (int i = 0; i < depth; ++i) out += u"<td width=\"20\"></td>";
      CString cell;
      // Spacer cells and the wide cell add up to ten columns in each row: at depth 2 there are two
      // spacers and a span of 8.
      cell.Format(u"<td colspan=%d><input type=checkbox value=%d name=chkCategories HIDEFOCUS>", 10 - depth,
                  static_cast<int>(category.GetID()));
      out += cell + CFindDlg::HtmlText(category.GetName()) + u"</td></tr>";
      CategoriesRows(out, man, type, &category, depth + 1);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: listing the categories");
  }
}
}  // namespace

CString CFindDlg::GetCategoriesTreeHtml(long type) {
  CString rows;
  try {
    CategoriesRows(rows, Manager(), type, nullptr, 0);
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: listing the categories");
  }
  // Without categories there is no table at all, not even the extra row below.
  if (rows.IsEmpty()) return rows;
  // The extra row has the value 0, which AddCategoriesFilter writes as NoCategory. Other category
  // types do not get it.
  if (type == ctyGeneric)
    rows += CString(u"<tr><td colspan=10><input type=checkbox value=0 name=chkCategories HIDEFOCUS>") +
            HtmlText(CStringResource(2217)) + u"</td></tr>";
  return CString(kTableOpen) + rows + u"</table>";
}

bool CFindDlg::ShowCategoriesTree(CString& text) {
  if (text.Find(u"<KELMIR::CATEGORIESTREE>") < 0) return false;
  CString html;
  if (IsOverThemesType()) {
    // Loaded as data only, since just a page fragment is read from it and none of its code is
    // needed.
    HMODULE module = ::LoadLibraryExW(MakeAppPath(u"KelmirHtmlRes.dll"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module) {
      if (HRSRC found = ::FindResourceW(module, u"find_sub_keyword_overtheme.htm", RT_HTML)) {
        const char* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
        // A resource has no terminating zero, so its length is taken from SizeofResource. The text
        // is copied here, before the module and with it the data are released.
        if (data) html = CString(std::string(data, ::SizeofResource(module, found)).c_str());
      }
      ::FreeLibrary(module);
    }
  } else {
    html = GetCategoriesTreeHtml(ctyGeneric);
  }
  // If nothing could be loaded or listed the text is empty, and the placeholder simply disappears.
  text.Replace(u"<KELMIR::CATEGORIESTREE>", html);
  return true;
}

bool CFindDlg::ShowDocumentStates(CString& text) {
  if (text.Find(u"<KELMIR::DOCUMENTSTATES>") < 0) return false;
  // These boxes are named chkCategories as well, which is why AddDocumentFilter can read them
  // through AddCategoriesFilter.
  text.Replace(u"<KELMIR::DOCUMENTSTATES>", GetCategoriesTreeHtml(ctyDocStates));
  return true;
}

bool CFindDlg::ShowQueriesList(CString& text) {
  if (text.Find(u"<KELMIR::QUERIES>") < 0) return false;
  CString html = kTableOpen;
  try {
    MArticleEnumPtr folders = CVyxManLight::ExecQuery(Manager(), qcdXMLQueryFolders, queryFolders);
    while (folders->MoveNext()) {
      const CString title = HtmlText(folders->GetCurrent()->GetTitleUser());
      // Each query folder becomes a link that calls the AddQuery action with the title in angle
      // brackets, the form in which it joins the expression.
      html += u"<tr><td><a class=\"small\" href=\"javascript:AddQuery('&lt;" + title + u"&gt;')\" HIDEFOCUS>" + title +
              u"</a></td></tr>";
    }
    html += u"</table>";
  } catch (const mySTL::Error&) {
    // A list that broke off is dropped completely, so the page never gets an unclosed table.
    html = CString();
  }
  text.Replace(u"<KELMIR::QUERIES>", html);
  return true;
}

bool CFindDlg::FindKeywordDisabled(CString& text) {
  if (text.Find(u"KELMIR::FIND_KEYWORD_DISABLED") < 0 && text.Find(u"KELMIR::FIND_KEYWORD_VISIBLE") < 0) return false;
  // Across themes the keyword field is always offered. Within a theme it depends on whether the
  // theme has at least one generic category.
  bool any = true;
  if (!IsOverThemesType()) {
    try {
      any = Manager().GetCategories(ctyGeneric)->GetEnum()->MoveNext();
    } catch (const mySTL::Error&) {
      return true;
    }
  }
  text.Replace(u"KELMIR::FIND_KEYWORD_DISABLED", any ? u"" : kDisabled);
  text.Replace(u"KELMIR::FIND_KEYWORD_VISIBLE", any ? u"" : u"style=\"display=none;\"");
  return true;
}

bool CFindDlg::QueriesCombDisabled(CString& text) {
  if (text.Find(u"KELMIR::FIND_COMBQUERIES_DISABLED") < 0) return false;
  try {
    if (CVyxManLight::ExecQuery(Manager(), qcdXMLQueryFolders, queryFolders)->MoveNext()) return false;
  } catch (const mySTL::Error&) {
    return false;
  }
  text.Replace(u"KELMIR::FIND_COMBQUERIES_DISABLED", kDisabled);
  return true;
}

bool CFindDlg::ShowFolders(CString& text) {
  if (text.Find(IsOverThemesType() ? u"KELMIR:FOLDERS:VISSTYLE" : u"KELMIR:FOLDERS") < 0) return false;
  // Has to be replaced before KELMIR:FOLDERS below, which is the beginning of this marker and
  // would leave ":VISSTYLE" behind in the page.
  text.Replace(u"KELMIR:FOLDERS:VISSTYLE", GetDisplayStyleTag(!IsOverThemesType()));
  if (!IsOverThemesType()) {
    // One string holds the GUIDs, the other the titles. The user sees the titles, while
    // AddFoldersFilter reads the GUIDs, splitting at the comma and trimming the blanks.
    CComaSepStr guids(CString(u", "), false), titles(CString(u", "), false);
    for (const auto& [guid, title] : m_folders) {
      guids.Add(guid);
      titles.Add(title);
    }
    // The longer marker first here too, for the same reason.
    text.Replace(u"KELMIR:FOLDERS_GUIDS", u"VALUE=\"" + HtmlText(guids) + u"\"");
    text.Replace(u"KELMIR:FOLDERS", u"VALUE=\"" + HtmlText(titles) + u"\"");
  }
  return true;
}

bool CFindDlg::ShowThemes(CString& text) {
  if (text.Find(u"KELMIR:THEMES:VISSTYLE") < 0) return false;
  // The opposite of ShowFolders: the theme choice is visible exactly when the folder choice is
  // hidden.
  text.Replace(u"KELMIR:THEMES:VISSTYLE", GetDisplayStyleTag(IsOverThemesType()));
  return true;
}

bool CFindDlg::SetSaveResCaption(CString& text) {
  if (text.Find(u"KELMIR:SAVE_RES_CPT") < 0) return false;
  // The string list has the caption for one theme at 0 and the one across themes at 1.
  CString caption = HtmlText(CStringResArray(2278)[IsOverThemesType() ? 1 : 0]);
  // Non-breaking blanks keep the caption on one line.
  caption.Replace(u" ", u"&nbsp;");
  text.Replace(u"KELMIR:SAVE_RES_CPT", caption);
  return true;
}

// ---------------------------------------------------------------- page elements, clicks

void CFindDlg::SetAttribValue(const char16_t* element, const CString& value) {
  // A missing element is ignored here, whereas GetAttribValue throws for it.
  if (IHTMLElementPtr e = GetElement(element)) e->setAttribute(_bstr_t(u"value"), _variant_t(value.GetString()), 0);
}

// Throws a COM error when the element is missing, so callers must expect one: OnHDClick catches
// everything and AddQuery catches this type. A value that is not a string reads as empty.
CString CFindDlg::GetAttribValue(const char16_t* element) {
  IHTMLElementPtr e = GetElement(element);
  if (!e) throw _com_error(E_POINTER);
  _variant_t value;
  e->getAttribute(_bstr_t(u"value"), 0, &value);
  if (value.vt != VT_BSTR) return CString();
  return CString(value.bstrVal ? static_cast<const char16_t*>(value.bstrVal) : u"");
}

// Recognises the picker buttons by the name attribute of the clicked element. Answers false when
// the click was handled here and true when it was not, which includes a click on anything else and
// a picker that failed.
bool CFindDlg::OnHDClick(IHTMLEventObj* event) {
  if (!event) return true;
  try {
    IHTMLElementPtr source;
    if (FAILED(event->get_srcElement(&source)) || !source) return true;
    _variant_t name;
    source->getAttribute(_bstr_t(u"name"), 0, &name);
    if (name.vt != VT_BSTR || !name.bstrVal) return true;
    const CString text(static_cast<const char16_t*>(name.bstrVal));
    if (text == u"cmdFolders") {
      // The choice lives in the GUID field, from which the picker starts and which the request
      // later reads. The visible field only gets the names belonging to it.
      const CString chosen = RunFoldersPicker(Manager(), GetAttribValue(u"txtFoldersGUIDS"));
      SetAttribValue(u"txtFoldersGUIDS", chosen);
      SetAttribValue(u"txtFolders", BuildFolderNamesGUID(chosen));
      return false;
    }
    if (text == u"cmdThemes") {
      const CString chosen = RunThemesPicker(Manager(), GetAttribValue(u"txtThemesGUIDS"));
      SetAttribValue(u"txtThemesGUIDS", chosen);
      SetAttribValue(u"txtThemes", BuildThemeNamesGUID(chosen));
      return false;
    }
    if (text == u"cmdCategories") {
      // Keywords are passed as paths that the user can read, so a single field serves both for
      // showing and for submitting.
      SetAttribValue(u"txtCategories",
                     RunKeywordsPicker(Manager(), GetSelectedThemeGUIDs(), GetAttribValue(u"txtCategories")));
      return false;
    }
    // "cmdSelAccount" has 13 characters, so 14 makes sure that a name follows:
    // cmdSelAccountCreator is handled as Creator.
    if (text.GetLength() >= 14 && text.Left(13) == u"cmdSelAccount") return OnHDClickAccounts(text.Mid(13));
    return true;
  } catch (...) {
    return true;
  }
}

// With the name Creator the hidden field is txtCreatorIDs and the visible one txtCreator. The
// hidden one goes into the picker as the present choice and takes the new one back.
bool CFindDlg::OnHDClickAccounts(const CString& name) {
  const CString idsField = u"txt" + name + u"IDs";
  const CString value = GetAttribValue(idsField);
  const CString chosen = SelectAccounts(Manager(), GetSelectedThemeGUIDs(), value);
  SetAttribValue(idsField, chosen);
  SetAttribValue(u"txt" + name, BuildAccountsIDs(chosen));
  return false;
}

void CFindDlg::AddQuery(const std::u16string& argument) {
  CString operand(argument.c_str());
  // The argument may arrive with the quotes of the script call. The length test keeps a single
  // quote character from counting as both the opening and the closing one.
  if (operand.GetLength() >= 2 && operand[0] == u'\'' && operand[operand.GetLength() - 1] == u'\'')
    operand = operand.Mid(1, operand.GetLength() - 2);
  try {
    CString current = GetAttribValue(u"txtCombQuery");
    // Trailing blanks go first so that exactly one separates the operands: "<A> and " plus "<B>"
    // gives "<A> and <B>".
    current.TrimRight();
    SetAttribValue(u"txtCombQuery", current.IsEmpty() ? operand : current + u" " + operand);
  } catch (const _com_error&) {
    ShowCaughtError();
  }
}

CString CFindDlg::BuildFolderNamesGUID(const CString& text) {
  CComaSepStr names(CString(u", "), false);
  for (const CString& guid : SplitTrimmed(text, u",")) {
    // Inside the loop, so one folder that cannot be read costs only its own name and the others
    // are still shown.
    try {
      MArticleExPtr article = Manager().ReadArtGUID(guid, -1);
      if (article.get()) names.Add(article->GetTitleUser());
    } catch (const mySTL::Error&) {
      LogCaughtError("find dialog: naming the chosen folders");
    }
  }
  return names;
}

CString CFindDlg::BuildThemeNamesGUID(const CString& text) {
  CComaSepStr names(CString(u", "), false);
  // Around the whole loop, unlike the folder names: an error ends the list, and the names found so
  // far are returned.
  try {
    for (const CString& guid : SplitTrimmed(text, u",")) {
      MThemeEnumPtr found = Manager().GetThemes()->Find(guid, fndGUID);
      if (found->MoveNext()) names.Add(found->GetCurrent()->GetName());
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: naming the chosen themes");
  }
  return names;
}

// The text is a list such as "a,s1;b,s2", an account and its server in each entry. For each entry
// the first role with that account whose theme lies on that server gives the name; entries without
// a server or without a match add nothing.
CString CFindDlg::BuildAccountsIDs(const CString& text) {
  CComaSepStr names(CString(u", "), false);
  try {
    for (const CString& entry : SplitTrimmed(text, u";")) {
      std::vector<CString> fields = SplitTrimmed(entry, u",");
      if (fields.size() < 2) continue;
      CString server = fields[1];
      MakeComparableQelServer(server);
      MRoleEnumPtr roles = Manager().GetRoles()->Find(fields[0], fndRolesWithAccount);
      while (roles->MoveNext()) {
        const MRoleEx& role = *roles->GetCurrent();
        MThemeExPtr theme = Manager().GetThemes()->Read(role.GetTheme());
        // A theme without a server of its own is taken to be on the manager's default server.
        CString roleServer = theme.get() && !theme->GetServer().IsEmpty() ? theme->GetServer() : Manager().GetDefServerStr();
        // Both server names go through the same conversion before they are compared, so that
        // differences in spelling which it evens out do not matter.
        MakeComparableQelServer(roleServer);
        if (roleServer == server) {
          names.Add(role.GetName());
          break;
        }
      }
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: naming the chosen accounts");
  }
  return names;
}

// ---------------------------------------------------------------- submission

void CFindDlg::MakeSubmit(const CString& url) { MakeSubmit(CHtmlGetReq(url)); }

// The form name chooses the method; an unknown form does nothing. FindItemType and FindFullText
// run the same code and differ only in the view name stored in the query.
void CFindDlg::MakeSubmit(const CHtmlGetReq& r) {
  try {
    if (r.IsObject(u"FindDoc"))
      MakeFindDoc(r);
    else if (r.IsObject(u"FindItemType"))
      MakeFindItemType(r, u"FindItemType");
    else if (r.IsObject(u"FindOtherCriteria"))
      MakeFindOtherCriteria(r);
    else if (r.IsObject(u"FindFullText"))
      MakeFindItemType(r, u"FindFullText");
    else if (r.IsObject(u"FindByKeyword"))
      MakeFindByKeyword(r);
    else if (r.IsObject(u"FindQueriesCombiner"))
      MakeFindQueriesCombiner(r);
  } catch (const XMLError::XMLError&) {
    ShowCaughtError();
  }
}

void CFindDlg::XMLBeginRequest(const char16_t* view) {
  // m_xml is reused for each request. A request given up halfway, for example because no item kind
  // was checked, leaves its text behind, which must not get into the next one.
  m_xml.m_strXML.clear();
  m_xml.OpenTag(u"KelmirFind");
  m_xml.WriteElement(u"Version", u"1");
  if (view) {
    m_xml.OpenTag(u"Meta");
    XMLBeginRequestStoreExtraMeta();
    m_xml.WriteElement(u"View", view);
    m_xml.CloseTag(u"Meta");
  }
  // KelmirFind and Articles stay open on return. The filters write inside Articles, and
  // XMLEndRequest closes both.
  m_xml.OpenTag(u"Articles");
}

void CFindDlg::XMLEndRequest() {
  // Results from several themes are sorted by theme. The element has to be written while Articles
  // is still open.
  if (IsOverThemesType()) {
    m_xml.OpenTag(u"Sort");
    m_xml.WriteElement(u"asc", u"ArtTheme");
    m_xml.CloseTag(u"Sort");
    m_xml.WriteRaw(u"<?FindXMLSort?>");
  }
  m_xml.CloseTag(u"Articles");
  m_xml.CloseTag(u"KelmirFind");
}

void CFindDlg::MakeSubmit(unsigned viewId, const CHtmlGetReq& r) {
  // The tags must be closed before the text is taken. The presence of the field cmdSaveFolder,
  // sent by the save button, then decides between storing and showing.
  XMLEndRequest();
  const CString xml = GetXML();
  if (r.IsParam(u"cmdSaveFolder"))
    StoreSubmitFolder(xml, viewId);
  else
    ShowSubmit(xml, viewId);
}

void CFindDlg::ShowSubmit(const char16_t* xml, unsigned viewId) {
  // The message is sent and not posted, so the text behind the pointer stays valid until the
  // receiver returns. Without a main window nothing happens.
  if (HWND main = KelmirShare::GetKelmirShareMainWnd())
    ::SendMessageW(main, kMsgShowFindResult, viewId, reinterpret_cast<LPARAM>(xml));
}

void CFindDlg::CopyField(const CHtmlGetReq& r, const char16_t* field, const char16_t* element) {
  // The request drops empty values when it is parsed, so an empty box writes no element and does
  // not narrow the search.
  if (r.IsParam(field)) m_xml.WriteElement(element, r.GetValue(field));
}

void CFindDlg::CopyXMLTagsArray(const CHtmlGetReq& r, const char16_t* field, const char16_t* element) {
  // Writes one element per value, so three checked boxes of the same name give three elements in a
  // row.
  for (int i = 0; i < r.GetValsCount(field); ++i) m_xml.WriteElement(element, r.GetValue(field, static_cast<unsigned>(i)));
}

void CFindDlg::WriteCommonFilters(const CHtmlGetReq& r) {
  ArtSpecTypesFilter(r);
  AllRolefilters(r);
  AddDateFilters(r);
  AddFoldersFilter(r);
  AddThemesFilter(r);
}

void CFindDlg::MakeFindDoc(const CHtmlGetReq& r) {
  XMLBeginRequest(u"FindDoc");
  m_xml.WriteElement(u"Type", u"Document");
  // The item kind is already fixed as Document, so only the additional flags among the type boxes
  // are taken.
  StoreArtTypes(r, true);
  CopyField(r, u"txtZDFind", u"Text");
  AddDocumentFilter(r);
  WriteCommonFilters(r);
  MakeSubmit(33205, r);
}

void CFindDlg::MakeFindItemType(const CHtmlGetReq& r, const char16_t* view) {
  XMLBeginRequest(view);
  const unsigned viewId = StoreArtTypes(r, false);
  // At least one item kind is required. Otherwise the user gets a message and the text begun so
  // far is never sent.
  if (viewId == 0) {
    ShowInfo(m_hWnd, 1033);
    return;
  }
  // The special fields of a kind are used only when it is the sole one checked; for several kinds
  // AddTypeCriteria writes nothing.
  AddTypeCriteria(r, viewId);
  CopyField(r, u"txtZDFind", u"Text");
  WriteCommonFilters(r);
  if (r.GetValueB(u"chkIsKeywords")) AddCategoriesFilter(r);
  MakeSubmit(viewId, r);
}

void CFindDlg::MakeFindOtherCriteria(const CHtmlGetReq& r) {
  XMLBeginRequest(u"FindOtherCriteria");
  StoreArtTypes(r, true);
  WriteCommonFilters(r);
  MakeSubmit(kViewSeveral, r);
}

void CFindDlg::MakeFindByKeyword(const CHtmlGetReq& r) {
  XMLBeginRequest(u"FindByKeyword");
  // The item kind is optional in this form. If the user turns it on, however, at least one kind
  // has to be checked, as in MakeFindItemType.
  unsigned viewId = kViewSeveral;
  if (r.GetValueB(u"chkIsItemType")) {
    viewId = StoreArtTypes(r, false);
    if (viewId == 0) {
      ShowInfo(m_hWnd, 1033);
      return;
    }
  }
  AddCategoriesFilter(r);
  CopyField(r, u"txtZDFind", u"Text");
  WriteCommonFilters(r);
  MakeSubmit(viewId, r);
}

void CFindDlg::MakeFindQueriesCombiner(const CHtmlGetReq& r) {
  XMLBeginRequest(u"FindQueriesCombiner");
  CString expression = r.GetValue(u"txtCombQuery");
  expression.Trim();
  try {
    // Checked before anything is sent, so a mistake in the expression is reported to the user with
    // the parser's own message and no query runs.
    ExprQelFind::CheckQueryExpr(expression);
  } catch (const ExprParse::IError& e) {
    ShowInfo(CString(e.GetMessage().c_str()));
    return;
  }
  m_xml.WriteElement(u"Combine", expression);
  MakeSubmit(kViewSeveral, r);
}

// Writes a Type element for each checked box and answers the view for the results. Rows with a
// view are item kinds, the others only flags. No kind gives 0, even if flags were written; one
// kind gives its own view; two or more give kViewSeveral. With flagsOnly the kinds are skipped and
// the answer is 0.
unsigned CFindDlg::StoreArtTypes(const CHtmlGetReq& r, bool flagsOnly) {
  unsigned viewId = 0;
  for (const ArtTypeRow& row : kArtTypes) {
    const bool kind = row.view > 0;
    if (flagsOnly && kind) continue;
    if (r.GetValueI(row.box, 0, 0) == 0) continue;
    m_xml.WriteElement(u"Type", row.type);
    if (kind) viewId = viewId == 0 ? static_cast<unsigned>(row.view) : kViewSeveral;
  }
  return viewId;
}

// All field names are built from the prefix: for Modified these are chkIsModified,
// optTypeModified, selTypeModified, dtModifiedFrom, dtModifiedTill and chkIsDtAdaptModified.
// Answers true only when a filter was written, which AddDateFilters relies on.
bool CFindDlg::CreateModifFilter(const CHtmlGetReq& r, const CString& prefix, const char16_t* element) {
  if (r.GetValueI(u"chkIs" + prefix, 0, 0) == 0) return false;
  if (r.GetValue(u"optType" + prefix) == u"Defined") {
    const CString period = r.GetValue(u"selType" + prefix);
    // Only a preset the engine knows becomes an element name.
    const bool known = std::any_of(std::begin(kPresetPeriods), std::end(kPresetPeriods),
                                   [&](const char16_t* p) { return period == p; });
    if (!known) return false;
    m_xml.OpenTag(element);
    m_xml.WriteElement(period, u"1");
    m_xml.CloseTag(element);
    return true;
  }
  const double from = CDateTime(r.GetValue(u"dt" + prefix + u"From").GetString());
  const double till = CDateTime(r.GetValue(u"dt" + prefix + u"Till").GetString());
  // The start date is required, the end date may be missing; the range is then open at the end.
  if (!IsValidDate(from)) return false;
  m_xml.OpenTag(element);
  if (r.GetValueI(u"chkIsDtAdapt" + prefix, 0, 0) != 0) {
    // Dates are day numbers with the time as fraction. The tiny addition keeps a value that lies
    // just below a whole day through rounding from being cut down to the day before.
    const long today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
    m_xml.OpenTag(u"AdaptDateRange");
    // An adaptive range is stored as distance from today, so a saved query moves along with the
    // calendar. With today as day 45000 and a start at 44993, -7 is written.
    m_xml.WriteElement(u"From", static_cast<LONG>(static_cast<long>(from + 1e-8) - today));
    if (IsValidDate(till)) m_xml.WriteElement(u"Till", static_cast<LONG>(static_cast<long>(till + 1e-8) - today));
    m_xml.CloseTag(u"AdaptDateRange");
  } else {
    m_xml.OpenTag(u"DateRange");
    m_xml.WriteElement(u"From", CDateTimeISO::ToUTC(from));
    // The added fraction is 86399 / 86400 of a day, that is 23:59:59, so the whole end day is
    // included. It is added to the local time before the conversion to UTC.
    if (IsValidDate(till)) m_xml.WriteElement(u"Till", CDateTimeISO::ToUTC(till + 0.999988425925926));
    m_xml.CloseTag(u"DateRange");
  }
  m_xml.CloseTag(element);
  return true;
}

bool CFindDlg::AddDateFilters(const CHtmlGetReq& r) {
  // The chain stops at the first filter that is written, so a query has at most one of these four
  // dates, with Created tried first and Synced last.
  return CreateModifFilter(r, u"WasCreated", u"Created") || CreateModifFilter(r, u"Modified", u"Modified") ||
         CreateModifFilter(r, u"Expired", u"Expired") || CreateModifFilter(r, u"WasSynced", u"Synced");
}

void CFindDlg::ArtSpecTypesFilter(const CHtmlGetReq& r) {
  if (!r.GetValueB(u"chkIsSpecialType")) return;
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"optArtMarked", u"ArtMarked"},     {u"optArtRead", u"ArtRead"},         {u"optArtOnHold", u"OnHold"},
      {u"optArtOriginal", u"Original"},    {u"optArtHasLink", u"HasLink"},      {u"optArtParent", u"HasParent"},
      {u"optArtUpload", u"MarkedUpload"}, {u"optArtDownload", u"MarkedDownload"}, {u"optArtObserved", u"Observed"},
  };
  // Each field's value is passed on unchanged, and options the user did not set write nothing.
  for (const auto& [field, element] : pairs) CopyField(r, field, element);
}

void CFindDlg::AllRolefilters(const CHtmlGetReq& r) {
  RoleFiletrDependsThemesOver(r, u"Modifier", u"Modifier", u"ModifierAccID");
  RoleFiletrDependsThemesOver(r, u"Creator", u"Creator", u"CreatorAccID");
  // The form calls this field SharedWith while the query element is ShareWith, so one cannot be
  // derived from the other.
  RoleFiletrDependsThemesOver(r, u"SharedWith", u"ShareWith", u"ShareWithAccID");
}

void CFindDlg::RoleFiletrDependsThemesOver(const CHtmlGetReq& r, const CString& name, const char16_t* element,
                                           const char16_t* accountElement) {
  if (IsOverThemesType())
    RoleFiletrOverThemes(r, name, accountElement);
  else
    RoleFiletr(r, u"chkIs" + name, u"chk" + name, element);
}

// Reads the boxes made by GetUserList, whose values are role ids of the current theme. The query
// gets GUIDs in base64 instead of these ids, apart from the current user, who is written by
// keyword.
void CFindDlg::RoleFiletr(const CHtmlGetReq& r, const CString& check, const CString& values, const char16_t* element) {
  if (IsOverThemesType() || r.GetValueI(check, 0, 0) == 0) return;
  RoleInfosInit();
  for (int i = 0; i < r.GetValsCount(values); ++i) {
    const int id = r.GetValueI(values, static_cast<unsigned>(i), 0);
    if (id == -1) {
      m_xml.WriteElement(element, u"CurrentUser");
      continue;
    }
    // A role the cache does not know writes nothing (and adds nothing to the cache).
    auto it = m_roleInfos.find(id);
    if (it == m_roleInfos.end()) continue;
    const CString base64 = GuidFilterValue(it->second.guid);
    if (!base64.IsEmpty()) m_xml.WriteElement(element, base64);
  }
}

void CFindDlg::RoleFiletrOverThemes(const CHtmlGetReq& r, const CString& name, const char16_t* accountElement) {
  if (!IsOverThemesType() || r.GetValueI(u"chkIs" + name, 0, 0) == 0) return;
  // The hidden field holds account and server pairs separated by semicolons. A pair is written as
  // a whole, with the comma inside.
  for (const CString& part : SplitTrimmed(r.GetValue(u"txt" + name + u"IDs"), u";"))
    m_xml.WriteElement(accountElement, part);
}

void CFindDlg::AddCategoriesFilter(const CHtmlGetReq& r) {
  // The assignment date is a filter of its own and is written even if no category is checked.
  CreateModifFilter(r, u"KeyWordWasAssigned", u"CategoryAss");
  if (IsOverThemesType()) {
    AddCategoriesFilterOverThemes(r);
    return;
  }
  // These ids have fixed names in the query. Any other id is looked up as a generic category and
  // written by its GUID.
  static const std::map<int, const char16_t*> kStates = {{0, u"NoCategory"}, {4, u"Draft"},    {5, u"Release candidate"},
                                                         {6, u"Final"},      {7, u"Approved"}, {8, u"Obsolete"},
                                                         {9, u"Confidential"}};
  try {
    MCategoryColPtr generic;
    for (int i = 0; i < r.GetValsCount(u"chkCategories"); ++i) {
      const int id = r.GetValueI(u"chkCategories", static_cast<unsigned>(i), 0);
      auto state = kStates.find(id);
      if (state != kStates.end()) {
        m_xml.WriteElement(u"Category", state->second);
        continue;
      }
      // The collection is fetched only when the first ordinary category turns up, so a choice of
      // fixed states alone never asks for it.
      if (!generic.get()) generic = Manager().GetCategories(ctyGeneric);
      MCategoryExPtr category = generic->Read(id);
      // A category that no longer exists is left out, and the rest of the choice still counts.
      if (!category.get()) continue;
      const CString base64 = GuidFilterValue(category->GetModifyInfo()->GetGUIDStr());
      if (!base64.IsEmpty()) m_xml.WriteElement(u"Category", base64);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find dialog: adding the categories to the query");
  }
}

void CFindDlg::AddCategoriesFilterOverThemes(const CHtmlGetReq& r) {
  for (const CString& path : SplitTrimmed(r.GetValue(u"txtCategories"), u","))
    m_xml.WriteElement(u"CategoryPath", path);
}

void CFindDlg::AddFoldersFilter(const CHtmlGetReq& r) {
  // Folders belong to a single theme, so this filter and AddThemesFilter exclude each other: one
  // of the two always returns at once.
  if (IsOverThemesType()) return;
  for (const CString& guid : SplitTrimmed(r.GetValue(u"txtFoldersGUIDS"), u",")) {
    const CString base64 = GuidFilterValue(guid);
    if (!base64.IsEmpty()) m_xml.WriteElement(u"WithinFolder", base64);
  }
}

void CFindDlg::AddThemesFilter(const CHtmlGetReq& r) {
  if (!IsOverThemesType()) return;
  for (const CString& guid : SplitTrimmed(r.GetValue(u"txtThemesGUIDS"), u",")) {
    const CString base64 = GuidFilterValue(guid);
    if (!base64.IsEmpty()) m_xml.WriteElement(u"WithinThemeGUID", base64);
  }
}

void CFindDlg::AddDocumentFilter(const CHtmlGetReq& r) {
  CopyField(r, u"txtDocName", u"DocName");
  if (r.GetValueB(u"chkIsDocSize")) {
    // An element holds the kind of comparison as a child and the number of bytes as its text.
    auto size = [this](const char16_t* compare, const char16_t* bytes) {
      m_xml.OpenTag(u"DocSize");
      m_xml.WriteElement(compare, u"1");
      m_xml.WriteText(bytes);
      m_xml.CloseTag(u"DocSize");
    };
    switch (r.GetValueI(u"optDocSize", 0, 0)) {
      case 1:
        size(u"Less", u"102400");
        break;
      case 2:
        // A range needs two elements, one for each bound. Both bounds belong to it: a document of
        // exactly 102400 bytes is found here and not under case 1, and one of 1048576 bytes is not
        // found under case 3.
        size(u"Bigger-Equal", u"102400");
        size(u"Less-Equal", u"1048576");
        break;
      case 3:
        size(u"Bigger", u"1048576");
        break;
      default:
        break;
    }
  }
  if (r.GetValueB(u"chkIsDocType")) {
    const std::pair<const char16_t*, const char16_t*> kinds[] = {
        {u"chkDocTypeDoc", u"doc"},     {u"chkDocTypeXsl", u"xls"},     {u"chkDocTypePpt", u"ppt"},
        {u"chkDocTypePdf", u"pdf"},     {u"chkDocTypeTxt", u"txt"},     {u"chkDocTypeSound", u".sound"},
        {u"chkDocTypeImg", u".img"},    {u"chkDocTypeVideo", u".video"},
    };
    for (const auto& [field, type] : kinds)
      if (r.GetValueB(field)) m_xml.WriteElement(u"DocType", type);
    // Types typed by hand are added to the checked ones, so "doc, rtf" gives two more elements.
    for (const CString& part : SplitTrimmed(r.GetValue(u"txtDocType"), u",")) m_xml.WriteElement(u"DocType", part);
  }
  CopyField(r, u"optDocLocalAvail", u"DocLocalAvail");
  // The document states are fixed ids in AddCategoriesFilter, which writes them as Category
  // elements.
  if (r.GetValueB(u"chkIsDocState")) AddCategoriesFilter(r);
  if (r.GetValueB(u"chkIsDocLoc")) CopyField(r, u"optDocLoc", u"DocLocType");
}

// Adds the fields that make sense for one item kind only, chosen by the view StoreArtTypes
// returned. The view for several kinds falls to the default and adds nothing.
void CFindDlg::AddTypeCriteria(const CHtmlGetReq& r, unsigned viewId) {
  switch (viewId) {
    case 33002:
    case 33204:
      CopyField(r, u"txtContactName", u"ContactName");
      CopyField(r, u"txtContactAddress", u"ContactAddress");
      break;
    case 33203:
      CopyField(r, u"txtEMailSubject", u"EmailSubject");
      CopyField(r, u"txtEMailSender", u"EmailSender");
      break;
    case 33205:
      AddDocumentFilter(r);
      break;
    case 33222:
      CopyField(r, u"optTicketStatus", u"TicketStatus");
      break;
    case 33225:
      if (r.GetValueB(u"chkIsTaskState")) CopyXMLTagsArray(r, u"chkTaskState", u"TaskState");
      if (r.GetValueB(u"chkIsTaskPriority")) CopyXMLTagsArray(r, u"chkTaskPriority", u"TaskPriority");
      // The form prefix and the element name are the same for these dates, so one string serves as
      // both. Unlike in AddDateFilters, each of them can be written.
      for (const char16_t* p : {u"TaskStartDate", u"TaskDueDate", u"TaskReminder"}) CreateModifFilter(r, p, p);
      RoleFiletrDependsThemesOver(r, u"TaskAssignedTo", u"TaskAssignedTo", u"TaskAssignedToAccID");
      RoleFiletrDependsThemesOver(r, u"TaskResponsible", u"TaskResponsible", u"TaskResponsibleAccID");
      break;
    case 33226:
      for (const char16_t* p : {u"EventStartDate", u"EventEndDate", u"EventReminder"}) CreateModifFilter(r, p, p);
      RoleFiletrDependsThemesOver(r, u"EventInvited", u"EventInvited", u"EventInvitedAccID");
      CopyField(r, u"txtEventLocation", u"EventLocation");
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- search folders

unsigned CFindDlg::FolderViewTypeByViewID(unsigned viewId) {
  // Translates the view of the results into the number a folder stores for its view. Views without
  // an entry, such as kViewSeveral, give 0.
  switch (viewId) {
    case 33202: return 3;
    case 33203: return 8;
    case 33204: return 6;
    case 33205: return 7;
    case 33206: return 10;
    case 33209: return 11;
    case 33210: return 9;
    case 33225: return 4;
    case 33226: return 5;
    default: return 0;
  }
}

MArticleExPtr CFindDlg::StoreSubmitFolder(const MManagerEx& man, const char16_t* xml, unsigned viewId) {
  const CString base = CStringResource(2222);
  MArticleColPtr folders = man.GetArticles(queryFolders);
  CString title;
  // Tries the plain title first and then the title with 1 to 10 after it, stopping at the first
  // that no query folder has. If "Search" and "Search 1" exist, the new folder becomes "Search 2".
  for (int n = 0; n <= 10; ++n) {
    if (n == 0)
      title = base;
    else
      title.Format(u"%s %d", base.GetString(), n);
    if (!folders->Find(title, fndTitle | fndEqualExactly)->MoveNext()) break;
  }
  MArticleExPtr folder = folders->New();
  folder->SetTitleUser(title);
  CFolder(folder.get()).SetView(static_cast<long>(FolderViewTypeByViewID(viewId)));
  folder->Update();
  folders->Add(*folder);
  // The folder is stored and added to the collection first; its query is then fetched from it,
  // filled with the XML and stored separately.
  CQueryPtr query = CFolder(folder.get()).GetQuery();
  query->SetXMLQuery(xml);
  query->Update();
  return folder;
}

}  // namespace FindDlg
