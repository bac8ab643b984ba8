/*
 * Fills a search form from a stored query and, on submit, writes back the parts the form could not
 * show. LoadQuery parses the text to pick a page and starts navigation; once a page with a submit
 * button completes, OnDocCompleteImpl calls LoadQueryData, which parses again and passes the
 * Articles node to the loader for the view. Loaders mark nodes placed on the form with Used.
 * KeepUnused turns the others into m_kept, which XMLEndRequest writes out again with Top and the
 * sorts. m_doc and m_used serve one load at a time.
 */
#include "kelmirshare/dialogs/find/FindEditDlg.h"

#include <cstdlib>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/XMLWrite.h"

using namespace QelDataMan;
using XMLParse::XMLNode;

namespace FindDlg {

namespace {

CString Text(const XMLNode& node) { return CString(node.value.c_str()); }

// Null when the page has no element of that name at that index, or when the element does not offer
// the input interface. Callers use this both to detect missing controls and to find the end of a
// group.
IHTMLInputElementPtr Input(IHTMLDocument2* doc, const char16_t* name, long index = 0) {
  IHTMLInputElementPtr input;
  IHTMLElementPtr element = MHtmlWnd<CFindDlg>::GetElement(IHTMLDocument2Ptr(doc), name, index);
  if (element) element->QueryInterface(IID_IHTMLInputElement, reinterpret_cast<void**>(&input));
  return input;
}

// The braced GUID texts of the children of that name, joined by ", ".
CString GetGUIDs(const XMLNode& articles, const char16_t* element) {
  CComaSepStr guids(CString(u", "), false);
  for (const XMLNode& child : articles.children)
    if (child.name == element) {
      const CString guid = Base64ToGuidString(Text(child));
      // A text that does not decode to a GUID is left out. Callers repeat the same test before
      // marking nodes as used, so an undecodable node stays among the kept ones.
      if (!guid.IsEmpty()) guids.Add(guid);
    }
  return guids;
}

}  // namespace

// A view without a page of its own gives an empty string, which LoadQuery tests before it
// navigates.
CString CFindEditDlg::PageOfView(const CString& view) {
  if (view == u"FindDoc") return CString(u"find_doc.htm");
  if (view == u"FindItemType") return CString(u"find_datatype.htm");
  if (view == u"FindOtherCriteria") return CString(u"find_othercriteria.htm");
  if (view == u"FindFullText") return CString(u"find_fulltext.htm");
  if (view == u"FindByKeyword") return CString(u"find_keyword.htm");
  if (view == u"FindQueriesCombiner") return CString(u"find_quercombiner.htm");
  return CString();
}

bool CFindEditDlg::ArtTypesIsElement(const char16_t* name) {
  if (!name) return false;
  for (const ArtTypeRow& row : kArtTypes)
    if (CString(name) == row.box) return true;
  return false;
}

// Gives the view of the one ticked kind, or -1 when none or several are ticked. It fetches the
// document itself, because LoadQueryData resets m_doc to null when it ends.
int CFindEditDlg::ArtTypesGetSelOneViewID() {
  IHTMLDocument2Ptr doc = GetDocument();
  if (!doc) return -1;
  int found = -1, count = 0;
  for (const ArtTypeRow& row : kArtTypes) {
    // Rows with view -1 are flags, not kinds, so a ticked flag next to one ticked kind still gives
    // that kind's view.
    if (row.view == -1) continue;
    IHTMLInputElementPtr box = Input(doc.GetInterfacePtr(), row.box);
    VARIANT_BOOL checked = VARIANT_FALSE;
    if (box && SUCCEEDED(box->get_checked(&checked)) && checked != VARIANT_FALSE) {
      found = row.view;
      if (++count > 1) return -1;
    }
  }
  return count == 1 ? found : -1;
}

namespace {

CString ValueOf(const IHTMLInputElementPtr& input) {
  _bstr_t value;
  input->get_value(value.GetAddress());
  // An empty value can come back as a null string, so it is replaced by empty text before a
  // CString is built from it. The input itself must not be null.
  const char16_t* text = value;
  return CString(text ? text : u"");
}

// Selects the option of that value of a select element; false when the page has no
// such select or option.
bool SelectByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value) {
  IHTMLInputElementPtr select = Input(doc, name);
  if (!select) return false;
  _bstr_t type;
  select->get_type(type.GetAddress());
  if (CString(static_cast<const char16_t*>(type) ? static_cast<const char16_t*>(type) : u"") != u"select") return false;
  select->put_value(_bstr_t(value.GetString()));
  // Reading the value back tells whether the select took it, and so whether it has such an option.
  return ValueOf(select) == value;
}

// Checks the first box of the group whose value is that text; false when none is.
bool CheckBoxByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value) {
  // The group has no known size: the index runs up until no input is found there, so the boxes
  // must be numbered without gaps.
  for (long i = 0;; ++i) {
    IHTMLInputElementPtr box = Input(doc, name, i);
    if (!box) return false;
    if (ValueOf(box) == value) {
      box->put_checked(VARIANT_TRUE);
      return true;
    }
  }
}

}  // namespace

void CFindEditDlg::MarkOptionByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value) {
  SelectByValue(doc, name, value);
}

void CFindEditDlg::MarkCkeckByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value) {
  CheckBoxByValue(doc, name, value);
}

void CFindEditDlg::SetAllChecks(IHTMLDocument2* doc, const char16_t* name, bool check) {
  for (long i = 0;; ++i) {
    IHTMLInputElementPtr box = Input(doc, name, i);
    if (!box) return;
    box->put_checked(check ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

// The result says whether the box exists, not whether it is ticked. Loaders rely on this to mark a
// node as used only when the page could show it. The index picks one button of a radio group.
bool CFindEditDlg::Check(const char16_t* name, bool on, long index) {
  IHTMLInputElementPtr box = Input(m_doc.GetInterfacePtr(), name, index);
  if (box) box->put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
  return static_cast<bool>(box);
}

void CFindEditDlg::Show(const char16_t* name) { SetDisplay(m_doc.GetInterfacePtr(), name, u""); }

bool CFindEditDlg::SetValue(const char16_t* name, const CString& value) {
  IHTMLInputElementPtr input = Input(m_doc.GetInterfacePtr(), name);
  if (input) input->put_value(_bstr_t(value.GetString()));
  return static_cast<bool>(input);
}

bool CFindEditDlg::SelectOption(const char16_t* name, const CString& value) {
  return SelectByValue(m_doc.GetInterfacePtr(), name, value);
}

bool CFindEditDlg::CheckByValue(const char16_t* name, const CString& value) {
  return CheckBoxByValue(m_doc.GetInterfacePtr(), name, value);
}

// The element is looked up first so that a page without it is reported as false and the node
// behind the value is kept.
bool CFindEditDlg::SetAttrib(const char16_t* name, const CString& value) {
  if (!GetElement(m_doc, name, 0)) return false;
  SetAttribValue(name, value);
  return true;
}

void CFindEditDlg::UsedAll(const XMLNode& articles, const char16_t* element) {
  for (const XMLNode& child : articles.children)
    if (child.name == element) Used(child);
}

// ---------------------------------------------------------------- loading

CString CFindEditDlg::GetViewType(const XMLNode& root) {
  // A query without a view in its Meta part is opened in the item type form.
  if (root.hasChild(u"Meta") && root.getChild(u"Meta").hasChild(u"View"))
    return Text(root.getChild(u"Meta").getChild(u"View"));
  return CString(u"FindItemType");
}

void CFindEditDlg::LoadQuery(const CString& text) {
  // Stored before navigating, because the page completes later and OnDocCompleteImpl then takes
  // the query from here.
  m_xmlQuery = text;
  if (text.IsEmpty()) {
    ShowFirstPage();
    return;
  }
  try {
    // This parse only finds the root name and the view. The tree is gone when the function
    // returns, so LoadQueryData parses the text again.
    CXMLParseString reader(text.GetString());
    reader.parse();
    const XMLNode& root = reader.m_root.getChild(0);
    if (root.name != u"KelmirFind") {
      ShowFirstPage();
      return;
    }
    const CString page = PageOfView(GetViewType(root));
    if (!page.IsEmpty()) Navigate2(GetHtmlResUrl(page));
  } catch (const XMLParse::XMLError&) {
    ShowFirstPage();
  }
}

void CFindEditDlg::OnDocCompleteImpl() {
  // Empty means there is nothing to load, or that the query was already loaded: LoadQueryData
  // empties it at its end, so a later page completion does not overwrite what the user has
  // entered.
  if (m_xmlQuery.IsEmpty()) return;
  IHTMLDocument2Ptr doc = GetDocument();
  // A page without the submit button is not a search form, so the query stays pending until one
  // that has it completes.
  if (doc && GetElement(doc, u"cmdSubmit", 0)) LoadQueryData();
}

void CFindEditDlg::LoadQueryData() {
  m_doc = GetDocument();
  if (!m_doc) return;
  // m_used holds addresses of nodes in the tree parsed below. Addresses left from an earlier tree
  // could match new nodes by chance, so the set is emptied before and after each load.
  m_used.clear();
  m_kept = CString();
  try {
    CXMLParseString reader(m_xmlQuery.GetString());
    reader.parse();
    const XMLNode& root = reader.m_root.getChild(0);
    const CString view = GetViewType(root);
    LoadExtraMeta(root);
    // Reset before the loaders run; they set it when they fill something in the advanced section,
    // which is opened at the end if so.
    m_advanced = false;
    const XMLNode& articles = root.getChild(u"Articles");
    try {
      if (view == u"FindQueriesCombiner") {
        LoadCombine(articles);
      } else if (view == u"FindDoc") {
        LoadFindDoc(articles);
      } else if (view == u"FindItemType") {
        LoadFindItemType(articles);
      } else if (view == u"FindFullText") {
        // LoadArtTypes only ticks boxes and never unticks one. Kinds ticked by the page itself
        // would otherwise be added to those of the query.
        ClearArtTypes();
        LoadFindItemType(articles);
      } else if (view == u"FindOtherCriteria") {
        LoadFindOtherCriteria(articles);
      } else if (view == u"FindByKeyword") {
        LoadFindByKeyword(articles);
      }
    } catch (...) {
      // When a loader breaks off halfway, the nodes it had not yet placed are still saved, so the
      // next submit does not lose them. This has to happen here, while the parsed tree still
      // exists.
      KeepUnused(articles);
      throw;
    }
    KeepUnused(articles);
    if (m_advanced) Show(u"trAdavancedSub");
  } catch (const XMLParse::XMLError&) {
    LogCaughtError("find form: loading the stored query");
  }
  m_used.clear();
  m_xmlQuery = CString();
  m_doc = nullptr;
}

// Works on the direct children of Articles and compares them by address, so two nodes with equal
// content are told apart. A child is kept whole or not at all. For example, a DocSize that fits
// none of the form's buttons ends up in m_kept and goes unchanged into the next request.
void CFindEditDlg::KeepUnused(const XMLNode& articles) {
  XMLWrite::CXMLWriteString out;
  for (const XMLNode& child : articles.children)
    if (!m_used.count(&child)) XMLWrite::WriteNode(out, child);
  m_kept = CString(out.m_strXML.c_str());
}

void CFindEditDlg::LoadCombine(const XMLNode& articles) {
  if (articles.hasChild(u"Combine") && SetValue(u"txtCombQuery", Text(articles.getChild(u"Combine"))))
    Used(articles.getChild(u"Combine"));
}

void CFindEditDlg::LoadExtraMeta(const XMLNode& root) {
  m_extraMeta = CString();
  try {
    if (root.hasChild(u"Meta") && root.getChild(u"Meta").hasChild(u"MiniWndSrcViewID")) {
      XMLWrite::CXMLWriteString out;
      // The element is written anew from its text alone, so the writer takes care of escaping and
      // the result can later be inserted raw.
      out.WriteElement(u"MiniWndSrcViewID", root.getChild(u"Meta").getChild(u"MiniWndSrcViewID").value.c_str());
      m_extraMeta = CString(out.m_strXML.c_str());
    }
  } catch (const XMLParse::XMLError&) {
    LogCaughtError("find form: loading the query's extra details");
  }
}

// Top and Sort have no control on the form. They are held in m_top and m_sorts and written again
// by XMLEndRequest, so they are marked as used here to keep them from being written twice.
void CFindEditDlg::LoadExtra(const XMLNode& articles) {
  m_top = 0;
  m_sorts.clear();
  try {
    UsedAll(articles, u"Top");
    // A text that is not a number gives 0, and XMLEndRequest writes no Top for 0.
    if (articles.hasChild(u"Top")) m_top = std::strtol(Text(articles.getChild(u"Top")).ToUtf8().c_str(), nullptr, 10);
    for (const XMLNode& child : articles.children) {
      if (child.name != u"Sort" || child.children.empty()) continue;
      // Marked before the theme test below, so a sort skipped there is not brought back through
      // m_kept either.
      Used(child);
      const XMLNode& key = child.getChild(0);
      // The over-all-themes mode writes its own sort by theme at the end of every
      // document: taking it over would double it.
      if (IsOverThemesType() && key.name == u"asc" && key.value == u"ArtTheme") continue;
      m_sorts.emplace_back(CString(key.name.c_str()), Text(key));
    }
  } catch (const XMLParse::XMLError&) {
    LogCaughtError("find form: loading the query's order");
  }
}

// Ticks the box of each Type node and returns 0 for no kind, the view for exactly one and 33198
// for several. Nodes with views 33205 and 33225 count as two kinds and give 33198. The same kind
// named twice also counts as two.
int CFindEditDlg::LoadArtTypes(const XMLNode& articles) {
  int view = 0, kinds = 0;
  for (const XMLNode& child : articles.children) {
    if (child.name != u"Type") continue;
    for (const ArtTypeRow& row : kArtTypes) {
      // Check ticks the box as part of the test and runs only when the type matches. If the page
      // lacks the box, the node is neither counted nor marked as used.
      if (Text(child) != row.type || !Check(row.box)) continue;
      Used(child);
      if (row.view == -1) {
        m_advanced = true;
      } else {
        view = row.view;
        ++kinds;
      }
    }
  }
  return kinds == 0 ? 0 : kinds == 1 ? view : 33198;
}

// Leaves the flag rows, those with view -1, as they are.
void CFindEditDlg::ClearArtTypes() {
  for (const ArtTypeRow& row : kArtTypes)
    if (row.view != -1) Check(row.box, false);
}

void CFindEditDlg::LoadTextFiled(const XMLNode& articles, const char16_t* element, const char16_t* control) {
  if (articles.hasChild(element) && SetValue(control, Text(articles.getChild(element))))
    Used(articles.getChild(element));
}

void CFindEditDlg::LoadArtSpecTypesFilter(const XMLNode& articles) {
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"ArtMarked", u"optArtMarked"},     {u"ArtRead", u"optArtRead"},         {u"OnHold", u"optArtOnHold"},
      {u"Original", u"optArtOriginal"},    {u"HasLink", u"optArtHasLink"},      {u"HasParent", u"optArtParent"},
      {u"MarkedUpload", u"optArtUpload"}, {u"MarkedDownload", u"optArtDownload"}, {u"Observed", u"optArtObserved"},
  };
  bool any = false;
  for (const auto& [element, select] : pairs)
    if (articles.hasChild(element)) {
      // The node is used only if the select has that option, but the section is opened in either
      // case.
      if (SelectOption(select, Text(articles.getChild(element)))) Used(articles.getChild(element));
      any = true;
    }
  // m_advanced may already be set by a flag that LoadArtTypes ticked, which also opens this
  // section. That is why LoadArtTypes has to run before this method.
  if (any || m_advanced) {
    Check(u"chkIsSpecialType");
    Show(u"trIsSpecialTypeSub");
    m_advanced = true;
  }
}

void CFindEditDlg::LoadRolefilters(const XMLNode& articles) {
  LoadRoleFilter(articles, u"Modifier", u"Modifier", u"ModifierAccID");
  LoadRoleFilter(articles, u"Creator", u"Creator", u"CreatorAccID");
  // The prefix names the form's controls, the other two names are query elements. Here they differ
  // by one letter: SharedWith on the page, ShareWith in the query.
  LoadRoleFilter(articles, u"SharedWith", u"ShareWith", u"ShareWithAccID");
}

// Over all themes, people are given as account IDs, joined by semicolons in an attribute, with
// their names in a second one. Within a single theme they are check boxes whose values are role
// IDs, and the query names the role by GUID. Nodes of the form not used in the current mode are
// not touched and so are kept.
void CFindEditDlg::LoadRoleFilter(const XMLNode& articles, const CString& prefix, const char16_t* element,
                                  const char16_t* accountElement) {
  bool found = false;
  if (IsOverThemesType()) {
    CComaSepStr ids(CString(u";"), false);
    for (const XMLNode& child : articles.children)
      if (child.name == accountElement) ids.Add(Text(child));
    const CString text = ids;
    if (!text.IsEmpty() && SetAttrib(u"txt" + prefix + u"IDs", text)) {
      SetAttrib(u"txt" + prefix, BuildAccountsIDs(text));
      UsedAll(articles, accountElement);
      found = true;
    }
  } else if (articles.hasChild(element)) {
    // Has to run before m_roleInfos is searched below.
    RoleInfosInit();
    const CString group = u"chk" + prefix;
    for (const XMLNode& child : articles.children) {
      if (child.name != element) continue;
      if (child.value == u"CurrentUser") {
        // The current user's row has the value -1 instead of a role ID.
        if (CheckByValue(group, u"-1")) Used(child);
        found = true;
        continue;
      }
      const CString guid = Base64ToGuidString(Text(child));
      if (guid.IsEmpty()) continue;
      const long shownAsMe = OwnRoleShownAsCurrentUser();
      for (const auto& [id, info] : m_roleInfos)
        if (info.guid.CompareNoCase(guid) == 0) {
          // The user's own role listed as the current user's row takes that row.
          CString value;
          // If the user's own role has ID 12 and is the one listed as the current user, the value
          // is "-1"; any other role with ID 15 gives "15".
          value.Format(u"%d", id == shownAsMe ? -1 : static_cast<int>(id));
          if (CheckByValue(group, value)) Used(child);
          found = true;
          break;
        }
    }
  }
  if (found) {
    Check(u"chkIs" + prefix);
    Show(u"trIs" + prefix + u"Sub");
    m_advanced = true;
  }
}

// Fills one date section: its switch, the choice between a range and a named period, and the
// dates. The control names are built from the prefix. False means the filter was missing or could
// not be placed in full; it is then not marked as used.
bool CFindEditDlg::LoadDateFilter(const XMLNode& articles, const CString& prefix, const char16_t* element,
                                  bool advanced) {
  if (!articles.hasChild(element)) return false;
  const CString check = u"chkIs" + prefix;
  if (!Input(m_doc.GetInterfacePtr(), check)) return false;
  Check(check);
  Show(u"trIs" + prefix + u"Sub");
  const XMLNode& filter = articles.getChild(element);
  if (filter.children.empty()) return false;
  const XMLNode& first = filter.getChild(0);
  if (first.name == u"AdaptDateRange" || first.name == u"DateRange") {
    const CString option = u"optType" + prefix;
    if (!Input(m_doc.GetInterfacePtr(), option, 1)) return false;
    // Button 1 of the group stands for a from-till range, button 0 for a named period.
    Check(option, true, 1);
    const CString adapt = u"chkIsDtAdapt" + prefix;
    if (!Input(m_doc.GetInterfacePtr(), adapt)) throw _com_error(E_POINTER);
    const CString fromName = u"dt" + prefix + u"From";
    const CString tillName = u"dt" + prefix + u"Till";
    if (first.name == u"AdaptDateRange") {
      Check(adapt);
      // Today as a whole day number, with the time cut off; the tiny addition keeps a value just
      // below a whole day from dropping to the day before. Relative dates are day offsets from it:
      // with today at 46000, a From of -7 shows day 45993.
      const long today = static_cast<long>(static_cast<double>(CDateTime()) + 1e-8);
      const long from = std::strtol(Text(first.getChild(u"From")).ToUtf8().c_str(), nullptr, 10);
      SetValue(fromName, CDateTime(static_cast<double>(today + from)).FormatDate());
      if (first.hasChild(u"Till")) {
        const long till = std::strtol(Text(first.getChild(u"Till")).ToUtf8().c_str(), nullptr, 10);
        SetValue(tillName, CDateTime(static_cast<double>(today + till)).FormatDate());
      }
    } else {
      SetValue(fromName, CDateTimeISO::ToLocalDT(Text(first.getChild(u"From")).GetString()).FormatDate());
      if (first.hasChild(u"Till")) {
        // The number taken off is 86399/86400 of a day, or 23:59:59. A Till at the last second of
        // a day thus becomes midnight of that same day, and the field shows the intended date
        // instead of the next one.
        const double till = CDateTimeISO::ToLocal(Text(first.getChild(u"Till")).GetString()) - 0.999988425925926;
        SetValue(tillName, CDateTime(till).FormatDate());
      }
    }
  } else {
    Check(u"optType" + prefix, true, 0);
    // The name of the child element is itself the option value. Without such an option the filter
    // stays unused and is kept.
    if (!SelectOption(u"selType" + prefix, CString(first.name.c_str()))) return false;
  }
  Used(filter);
  if (advanced) m_advanced = true;
  return true;
}

void CFindEditDlg::LoadDateFilters(const XMLNode& articles) {
  LoadDateFilter(articles, u"WasCreated", u"Created", true);
  LoadDateFilter(articles, u"Modified", u"Modified", true);
  LoadDateFilter(articles, u"Expired", u"Expired", true);
  LoadDateFilter(articles, u"WasSynced", u"Synced", true);
}

void CFindEditDlg::LoadFoldersFilter(const XMLNode& articles) {
  if (IsOverThemesType()) return;
  const CString guids = GetGUIDs(articles, u"WithinFolder");
  // Runs even when the query names no folder, so the field then gets an empty list.
  if (!SetAttrib(u"txtFoldersGUIDS", guids)) return;
  SetAttrib(u"txtFolders", BuildFolderNamesGUID(guids));
  for (const XMLNode& child : articles.children)
    if (child.name == u"WithinFolder" && !Base64ToGuidString(Text(child)).IsEmpty()) Used(child);
}

void CFindEditDlg::LoadThemesFilter(const XMLNode& articles) {
  if (!IsOverThemesType()) return;
  const CString guids = GetGUIDs(articles, u"WithinThemeGUID");
  if (guids.IsEmpty() || !SetAttrib(u"txtThemesGUIDS", guids)) return;
  SetAttrib(u"txtThemes", BuildThemeNamesGUID(guids));
  for (const XMLNode& child : articles.children)
    if (child.name == u"WithinThemeGUID" && !Base64ToGuidString(Text(child)).IsEmpty()) Used(child);
}

// Returns whether the caller has to open its category section. For a single document kind it runs
// twice, from LoadDocFilter and again from LoadFindItemType; the second run sets the same controls
// to the same values.
bool CFindEditDlg::LoadCategoriesFilter(const XMLNode& articles) {
  // The assignment period alone also needs the switch that sends it.
  const bool assigned = LoadDateFilter(articles, u"KeyWordWasAssigned", u"CategoryAss", false);
  if (IsOverThemesType()) {
    CComaSepStr paths(CString(u", "), false);
    for (const XMLNode& child : articles.children)
      if (child.name == u"CategoryPath") paths.Add(Text(child));
    const CString text = paths;
    if (!text.IsEmpty() && SetAttrib(u"txtCategories", text)) UsedAll(articles, u"CategoryPath");
    return !text.IsEmpty() || assigned;
  }
  if (!articles.hasChild(u"Category")) return assigned;
  static const std::map<CString, const char16_t*> kStates = {
      {CString(u"NoCategory"), u"0"}, {CString(u"Draft"), u"4"},    {CString(u"Release candidate"), u"5"},
      {CString(u"Final"), u"6"},      {CString(u"Approved"), u"7"}, {CString(u"Obsolete"), u"8"},
      {CString(u"Confidential"), u"9"}};
  bool found = false;
  try {
    std::map<CString, long> byGuid;
    MCategoryEnumPtr categories = Manager().GetCategories(ctyGeneric | ctyAllLevels)->GetEnum();
    while (categories->MoveNext()) {
      CString guid = categories->GetCurrent()->GetModifyInfo()->GetGUIDStr();
      // Both sides are put in upper case, because the map compares GUID texts exactly.
      guid.MakeUpper();
      byGuid[guid] = categories->GetCurrent()->GetID();
    }
    for (const XMLNode& child : articles.children) {
      if (child.name != u"Category") continue;
      // Set even if no box matches below, so the section opens although that category itself is
      // only kept.
      found = true;
      // A category is either a fixed state name or an encoded GUID. "Final" ticks the box with
      // value "6"; the GUID of a category with ID 42 ticks the box with value "42".
      auto state = kStates.find(Text(child));
      if (state != kStates.end()) {
        if (CheckByValue(u"chkCategories", state->second)) Used(child);
        continue;
      }
      CString guid = Base64ToGuidString(Text(child));
      guid.MakeUpper();
      auto it = byGuid.find(guid);
      if (it == byGuid.end()) continue;
      CString value;
      value.Format(u"%d", static_cast<int>(it->second));
      if (CheckByValue(u"chkCategories", value)) Used(child);
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("find form: checking the query's categories");
  }
  return found || assigned;
}

void CFindEditDlg::LoadDocFilter(const XMLNode& articles) {
  LoadTextFiled(articles, u"DocName", u"txtDocName");
  if (articles.hasChild(u"DocType")) {
    const std::pair<const char16_t*, const char16_t*> kinds[] = {
        {u"doc", u"chkDocTypeDoc"},     {u"xls", u"chkDocTypeXsl"},     {u"ppt", u"chkDocTypePpt"},
        {u"pdf", u"chkDocTypePdf"},     {u"txt", u"chkDocTypeTxt"},     {u".sound", u"chkDocTypeSound"},
        {u".img", u"chkDocTypeImg"},    {u".video", u"chkDocTypeVideo"},
    };
    CComaSepStr others(CString(u", "), false);
    for (const XMLNode& child : articles.children) {
      if (child.name != u"DocType") continue;
      bool known = false;
      for (const auto& [type, box] : kinds)
        if (child.value == type) {
          // A known type whose box is missing from the page stays unused and does not go into the
          // text field.
          if (Check(box)) Used(child);
          known = true;
        }
      // The other extensions go into one field, read back at its commas.
      if (!known && child.value.find(u',') == std::u16string::npos && Input(m_doc.GetInterfacePtr(), u"txtDocType")) {
        others.Add(Text(child));
        Used(child);
      }
    }
    const CString text = others;
    if (!text.IsEmpty()) SetValue(u"txtDocType", text);
    Check(u"chkIsDocType");
    Show(u"trIsDocTypeSub");
  }
  if (articles.hasChild(u"DocLocalAvail")) {
    if (SelectOption(u"optDocLocalAvail", Text(articles.getChild(u"DocLocalAvail"))))
      Used(articles.getChild(u"DocLocalAvail"));
    m_advanced = true;
  }
  if (articles.hasChild(u"DocSize") && !articles.getChild(u"DocSize").children.empty()) {
    const std::u16string& kind = articles.getChild(u"DocSize").getChild(0).name;
    const long position = kind == u"Less" ? 0 : kind == u"Bigger" ? 2 : 1;  // the form's buttons 1, 2, 3
    // The form's buttons stand for three fixed sizes: only those are taken; other
    // sizes are kept as they stand.
    std::u16string sizes;
    // Joins all size nodes into one text, in document order, so that one comparison covers
    // operators, sizes and the number of nodes. A lone "Bigger-Equal=1:102400;" picks the middle
    // button but lacks the upper bound, so it does not match and is kept.
    for (const XMLNode& child : articles.children)
      if (child.name == u"DocSize" && !child.children.empty())
        sizes += child.getChild(0).name + u"=" + child.getChild(0).value + u":" + child.value + u";";
    static const std::u16string kFormSizes[] = {u"Less=1:102400;", u"Bigger-Equal=1:102400;Less-Equal=1:1048576;",
                                                u"Bigger=1:1048576;"};
    if (sizes == kFormSizes[position] && Check(u"optDocSize", true, position)) {
      UsedAll(articles, u"DocSize");
      Check(u"chkIsDocSize");
      Show(u"trIsDocSizeSub");
      m_advanced = true;
    }
  }
  if (LoadCategoriesFilter(articles)) {
    Check(u"chkIsDocState");
    Show(u"trIsDocStateSub");
  }
  if (articles.hasChild(u"DocLocType")) {
    Check(u"chkIsDocLoc");
    Show(u"trIsDocLocSub");
    if (SelectOption(u"optDocLoc", Text(articles.getChild(u"DocLocType")))) Used(articles.getChild(u"DocLocType"));
    m_advanced = true;
  }
}

// The special types come first, so an m_advanced set by the role and date filters after them does
// not open the special types section.
void CFindEditDlg::LoadCommonFilters(const XMLNode& articles) {
  LoadArtSpecTypesFilter(articles);
  LoadRolefilters(articles);
  LoadDateFilters(articles);
  LoadFoldersFilter(articles);
  LoadThemesFilter(articles);
  LoadExtra(articles);
}

void CFindEditDlg::LoadFindDoc(const XMLNode& articles) {
  // The form writes the document kind itself and shows the other flags.
  for (const XMLNode& child : articles.children)
    if (child.name == u"Type" && child.value == u"Document") Used(child);
  LoadArtTypes(articles);
  LoadTextFiled(articles, u"Text", u"txtZDFind");
  LoadDocFilter(articles);
  LoadCommonFilters(articles);
}

void CFindEditDlg::LoadFindItemType(const XMLNode& articles) {
  // The extra fields are loaded only when exactly one kind is chosen. With tasks and contacts
  // together the result is 33198, no case applies, and a TaskState node goes to m_kept.
  const int view = LoadArtTypes(articles);
  switch (view) {
    case 33002:
    case 33204:
      LoadAdditionalContact(articles);
      break;
    case 33203:
      LoadAdditionalEMail(articles);
      break;
    case 33205:
      LoadDocFilter(articles);
      for (const char16_t* row : {u"trIsAddDocument", u"trAddDocument", u"trIsVersion"}) Show(row);
      break;
    case 33222:
      LoadAdditionalTicket(articles);
      break;
    case 33225:
      LoadAdditionalTask(articles);
      break;
    case 33226:
      LoadAdditionalEvent(articles);
      break;
    default:
      break;
  }
  LoadTextFiled(articles, u"Text", u"txtZDFind");
  LoadCommonFilters(articles);
  if (LoadCategoriesFilter(articles)) {
    Check(u"chkIsKeywords");
    Show(u"trKeywordsSub");
  }
}

void CFindEditDlg::LoadFindOtherCriteria(const XMLNode& articles) {
  LoadArtTypes(articles);
  // Text is not loaded in this view, so a Text node in the query is kept and sent along.
  LoadCommonFilters(articles);
}

void CFindEditDlg::LoadFindByKeyword(const XMLNode& articles) {
  // The first call finds out whether the query names a kind at all. If it does, the kinds are
  // cleared to remove the page's own ticks, which also removes those just set, so a second call
  // ticks them again. If not, the page's kinds are left alone and the flags ticked by the first
  // call are taken back.
  if (LoadArtTypes(articles) != 0) {
    ClearArtTypes();
    LoadArtTypes(articles);
    Check(u"chkIsItemType");
    Show(u"trIsItemTypeSub");
    m_advanced = true;
  } else {
    // Without a kind the form writes no "Type" at all: flags such as "Hidden" stay
    // as they stand instead of in boxes that would not be sent.
    for (const XMLNode& child : articles.children)
      if (child.name == u"Type" && m_used.erase(&child))
        for (const ArtTypeRow& row : kArtTypes)
          if (child.value == row.type) Check(row.box, false);
  }
  LoadCategoriesFilter(articles);
  LoadTextFiled(articles, u"Text", u"txtZDFind");
  LoadCommonFilters(articles);
}

void CFindEditDlg::LoadChecksArray(const XMLNode& articles, const char16_t* element, const char16_t* boxes,
                                   const char16_t* switchBox, const char16_t* row,
                                   std::span<const char16_t* const> numbered) {
  bool any = false;
  for (const XMLNode& child : articles.children) {
    if (child.name != element) continue;
    // Done at the first matching node only: the page's preset ticks give way to the query's
    // values, while a query without such nodes leaves them in place.
    if (!any) SetAllChecks(m_doc.GetInterfacePtr(), boxes, false);
    any = true;
    // With the task states, "2" becomes "Completed". "6" is past the last of the six names, so it
    // stays as it is and, unless a box has that value, the node is kept.
    CString value = Text(child);
    // An older document names the value by its number.
    if (!numbered.empty() && value.GetLength() == 1 && value[0] >= u'0' &&
        static_cast<size_t>(value[0] - u'0') < numbered.size())
      value = numbered[value[0] - u'0'];
    if (CheckByValue(boxes, value)) Used(child);
  }
  if (any) {
    Check(switchBox);
    Show(row);
  }
}

void CFindEditDlg::LoadAdditionalContact(const XMLNode& articles) {
  LoadTextFiled(articles, u"ContactName", u"txtContactName");
  LoadTextFiled(articles, u"ContactAddress", u"txtContactAddress");
  Show(u"trIsAddContact");
  Show(u"trAddContact");
}

void CFindEditDlg::LoadAdditionalEMail(const XMLNode& articles) {
  LoadTextFiled(articles, u"EmailSubject", u"txtEMailSubject");
  LoadTextFiled(articles, u"EmailSender", u"txtEMailSender");
  Show(u"trIsAddEMail");
  Show(u"trAddEMail");
}

void CFindEditDlg::LoadAdditionalTicket(const XMLNode& articles) {
  if (articles.hasChild(u"TicketStatus") && SelectOption(u"optTicketStatus", Text(articles.getChild(u"TicketStatus"))))
    Used(articles.getChild(u"TicketStatus"));
  Show(u"trIsAddTicket");
  Show(u"trAddTicket");
}

void CFindEditDlg::LoadAdditionalTask(const XMLNode& articles) {
  // The position of a name is its number in older documents, so the order must not change. The
  // same goes for the priorities below.
  static constexpr const char16_t* kStates[] = {u"NotStarted", u"InProgress", u"Completed",
                                                u"Waiting",    u"Deferred",   u"WontDo"};
  static constexpr const char16_t* kPriorities[] = {u"Low", u"Normal", u"High"};
  LoadChecksArray(articles, u"TaskState", u"chkTaskState", u"chkIsTaskState", u"trIsTaskStateSub", kStates);
  LoadChecksArray(articles, u"TaskPriority", u"chkTaskPriority", u"chkIsTaskPriority", u"trIsTaskPrioritySub",
                  kPriorities);
  // For these dates the control prefix and the query element have the same name.
  for (const char16_t* date : {u"TaskStartDate", u"TaskDueDate", u"TaskReminder"})
    LoadDateFilter(articles, date, date, true);
  LoadRoleFilter(articles, u"TaskAssignedTo", u"TaskAssignedTo", u"TaskAssignedToAccID");
  LoadRoleFilter(articles, u"TaskResponsible", u"TaskResponsible", u"TaskResponsibleAccID");
  Show(u"trIsAddTask");
  Show(u"trAddTask");
}

void CFindEditDlg::LoadAdditionalEvent(const XMLNode& articles) {
  for (const char16_t* date : {u"EventStartDate", u"EventEndDate", u"EventReminder"})
    LoadDateFilter(articles, date, date, true);
  LoadRoleFilter(articles, u"EventInvited", u"EventInvited", u"EventInvitedAccID");
  LoadTextFiled(articles, u"EventLocation", u"txtEventLocation");
  // The rows of the chosen kind are shown even if the query fills none of their fields.
  Show(u"trIsAddEvent");
  Show(u"trAddEvent");
}

// ---------------------------------------------------------------- submitting

void CFindEditDlg::MakeSubmit() {
  // Drops a query still waiting to be loaded, so that it does not fill the page that completes
  // after the submit.
  m_xmlQuery = CString();
  IHTMLElementPtr submit = GetElement(u"cmdSubmit");
  // Clicking the page's own button sends the form the same way as a click by the user.
  if (submit) submit->click();
}

void CFindEditDlg::XMLBeginRequestStoreExtraMeta() {
  // The text is already finished XML; written as an element value, its tags would be escaped.
  if (!m_extraMeta.IsEmpty()) m_xml.WriteRaw(m_extraMeta);
}

// Adds what the form could not carry before the base class ends the request. m_kept, m_top and
// m_sorts are not emptied here, so submitting the same form again writes them again.
void CFindEditDlg::XMLEndRequest() {
  if (!m_kept.IsEmpty()) m_xml.WriteRaw(m_kept);
  if (m_top > 0) m_xml.WriteElement(u"Top", m_top);
  // Written in the order read, since the first sort ranks before the next. An entry with name asc
  // becomes a Sort element holding an asc element with the stored text.
  for (const auto& [name, text] : m_sorts) {
    m_xml.OpenTag(u"Sort");
    m_xml.WriteElement(name, text);
    m_xml.CloseTag(u"Sort");
  }
  CFindDlg::XMLEndRequest();
}

}  // namespace FindDlg
