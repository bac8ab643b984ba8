// The find dialog: a window hosting the HTML view with the find pages of KelmirHtmlRes.
// After a page has loaded, its placeholders get generated HTML (role lists, category
// trees, saved queries, folder and theme context, the search text); a navigation to
// "submit://<form>?<fields>" is cancelled and the form becomes a "KelmirFind" query
// document that goes to the main window (message 2353) or into a new search folder.
//
// Safety: everything that comes from data or from the user and goes into a page is
// escaped for HTML, apostrophes too (role, category and query names, folder titles,
// the search text); a query title sits in "javascript:AddQuery('<T>')" escaped and the
// native AddQuery action gets the title back decoded. The view navigates only to our
// own res:// pages, about:blank, submit://, the help URL and javascript: actions.
// Element names from the form ("selType" + P) are written only for the preset period
// names the query engine knows; a role id that is not in the role cache writes nothing.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "kelmirshare/controls/html/HtmlWnd.h"
#include "kelmirshare/find/SpecialViews.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleExPtr;
}  // namespace QelDataMan

namespace FindDlg {

inline constexpr UINT kMsgShowFindResult = 2353;

// The item-type table of the forms and the query documents: the check box, the "Type"
// text and the result view of the kind (-1 for the rows that are no kind of their own).
struct ArtTypeRow {
  const char16_t* box;
  const char16_t* type;
  int view;
};
inline constexpr ArtTypeRow kArtTypes[] = {
    {u"chkArtTypeVOX", u"Vox", 33209},        {u"chkArtTypeBusProc", u"BusProc", 33221},
    {u"chkArtTypeComment", u"Comment", 33206}, {u"chkArtTypeContact", u"Contact", 33204},
    {u"chkArtTypeDoc", u"Document", 33205},   {u"chkArtTypeEMail", u"EMail", 33203},
    {u"chkArtTypeEvent", u"Event", 33226},     {u"chkArtTypeFolder", u"Folder", 33207},
    {u"chkArtTypeMember", u"Member", 33002},   {u"chkArtTypeTask", u"Task", 33225},
    {u"chkArtTypeTicket", u"Ticket", 33222},   {u"chkArtTypeURL", u"Url", 33202},
    {u"chkArtHidden", u"Hidden", -1},          {u"chkArtDeleted", u"Deleted", -1},
    {u"chkArtVersions", u"Versions", -1},
};

// The parts of a separated list, blanks trimmed, empty parts left out: how the forms'
// ", "-joined lists are read back.
std::vector<CString> SplitTrimmed(const CString& text, const char16_t* separator);

class CFindDlg : public MHtmlWnd<CFindDlg> {
 public:
  enum Type : unsigned {
    OverThemes = 1,
    SubmitHidden = 2,
    ReadOnly = 4,
    BackHidden = 8,
    ShowFindTopBack = 16,
  };

  struct RoleInfo {
    RoleInfo() = default;
    RoleInfo(const CString& n, const CString& g, long p) : name(n), guid(g), personal(p) {}
    bool IsPersonal() const { return personal == 1; }
    bool IsHideSharing() const { return personal == 2; }
    CString name;
    CString guid;
    long personal = 0;
  };

  // A parsed "submit://form?name=value&..." URL: names in lower case, values with "+"
  // as a blank and %-escapes decoded, only non-empty pairs, repeats in order.
  class CHtmlGetReq {
   public:
    explicit CHtmlGetReq(const CString& url);
    bool IsObject(const char16_t* form) const { return m_form.CompareNoCase(form) == 0; }
    bool IsParam(CString name) const;
    CString GetValue(CString name, unsigned index = 0) const;
    int GetValueI(const char16_t* name, unsigned index, int def) const;
    bool GetValueB(const char16_t* name) const { return GetValueI(name, 0, 0) != 0; }
    int GetValsCount(CString name) const;
    const CString& Scheme() const { return m_scheme; }
    const CString& Form() const { return m_form; }

   private:
    CString m_scheme;
    CString m_form;
    std::map<CString, std::vector<CString>> m_fields;
  };

  explicit CFindDlg(QelDataMan::MManagerEx* manager) : m_manager(manager) {}
  ~CFindDlg() override = default;

  BEGIN_MSG_MAP(CFindDlg)
    CHAIN_MSG_MAP(MHtmlWnd<CFindDlg>)
  END_MSG_MAP()

  HWND Create(HWND parent, RECT& rect, LPCWSTR name, DWORD style, DWORD exStyle = 0);
  void SetVyxMan(QelDataMan::MManagerEx* manager) { m_manager = manager; }
  void SetType(unsigned type) { m_type = type; }
  void AddType(unsigned type) { m_type |= type; }
  void RemoveType(unsigned type) { m_type &= ~type; }
  void SetReadOnly(bool on) { on ? AddType(ReadOnly) : RemoveType(ReadOnly); }
  bool IsReadOnly() const { return (m_type & ReadOnly) != 0; }
  bool IsOverThemesType() const { return (m_type & OverThemes) != 0; }
  void SetZDSearch(const CString& text) { m_searchText = text; }
  void SetFolder(long folderId);
  void InitReShow() {
    m_searchText = CString();
    m_folders.clear();
  }
  void ShowFirstPage();
  void OnDBChanged();

  // The view's navigation filter (see the header comment).
  void OnBeforeNavigate2(const std::u16string& url, VARIANT_BOOL* cancel);
  void BeforeNavigate2(IUnknown* browser, const std::u16string& url, VARIANT_BOOL* cancel) override;

  static CString GetHtmlResUrl(const char16_t* page);
  static QelDataMan::MArticleExPtr StoreSubmitFolder(const QelDataMan::MManagerEx& man, const char16_t* xml,
                                                     unsigned viewId);
  static unsigned FolderViewTypeByViewID(unsigned viewId);
  static bool IsSubmitURL(const std::u16string& url) { return url.rfind(u"submit://", 0) == 0; }
  static bool IsJavaScriptURL(const std::u16string& url) { return url.rfind(u"javascript:", 0) == 0; }
  static CString GetDisplayStyleTag(bool inlineShown);
  static CString GetVisibilityStyleVal(bool visible) { return CString(visible ? u"visible" : u"hidden"); }
  // Text for a page: XmlTags::TextToHtml and the apostrophe as &#39;.
  static CString HtmlText(const CString& text);

  // Events of the template.
  void OnDonloadComplete();
  void OnDocComplete() { OnDocCompleteImpl(); }
  bool OnHDContextMenu() { return false; }
  virtual bool OnHDClick(IHTMLEventObj* event);

  // The text of the last query document built.
  CString GetXML() const { return CString(m_xml.m_strXML.c_str()); }

  // Page filling (on the body's HTML text); each producer answers whether it changed it.
  bool FillPageText(CString& text);
  bool ShowUserList(CString& text, const char16_t* placeholder, bool personal);
  bool ShowCategoriesTree(CString& text);
  bool ShowQueriesList(CString& text);
  bool FindKeywordDisabled(CString& text);
  bool QueriesCombDisabled(CString& text);
  bool ShowDocumentStates(CString& text);
  bool ShowFolders(CString& text);
  bool ShowThemes(CString& text);
  bool SetSaveResCaption(CString& text);
  CString GetUserList(const char16_t* name, bool personal);
  static CString GetSelectUsersHtml(const CString& name);
  CString GetCategoriesTreeHtml(long type);

  // Submission.
  void MakeSubmit(const CString& url);
  virtual void MakeSubmit(const CHtmlGetReq& request);

  CString BuildFolderNamesGUID(const CString& text);
  CString BuildThemeNamesGUID(const CString& text);
  CString BuildAccountsIDs(const CString& text);

 protected:
  virtual void StoreSubmitFolder(const char16_t*, unsigned) {}
  virtual void OnDonloadComplete(IHTMLDocument2* doc, IHTMLElement* body);
  virtual void OnDocCompleteImpl() {}
  virtual void ShowSubmit(const char16_t* xml, unsigned viewId);
  virtual bool IsShowQueriesCombiner() const { return !IsOverThemesType() && m_folders.empty(); }
  virtual void OnShowTop() {}
  virtual void XMLBeginRequestStoreExtraMeta() {}
  virtual void XMLEndRequest();
  void XMLBeginRequest(const char16_t* view);
  void MakeSubmit(unsigned viewId, const CHtmlGetReq& request);

  void MakeFindDoc(const CHtmlGetReq& r);
  void MakeFindItemType(const CHtmlGetReq& r, const char16_t* view);
  void MakeFindOtherCriteria(const CHtmlGetReq& r);
  void MakeFindByKeyword(const CHtmlGetReq& r);
  void MakeFindQueriesCombiner(const CHtmlGetReq& r);

  unsigned StoreArtTypes(const CHtmlGetReq& r, bool flagsOnly);
  bool CreateModifFilter(const CHtmlGetReq& r, const CString& prefix, const char16_t* element);
  bool AddDateFilters(const CHtmlGetReq& r);
  void ArtSpecTypesFilter(const CHtmlGetReq& r);
  void AllRolefilters(const CHtmlGetReq& r);
  void RoleFiletrDependsThemesOver(const CHtmlGetReq& r, const CString& name, const char16_t* element,
                                   const char16_t* accountElement);
  void RoleFiletr(const CHtmlGetReq& r, const CString& check, const CString& values, const char16_t* element);
  void RoleFiletrOverThemes(const CHtmlGetReq& r, const CString& name, const char16_t* accountElement);
  void AddCategoriesFilter(const CHtmlGetReq& r);
  void AddCategoriesFilterOverThemes(const CHtmlGetReq& r);
  void AddFoldersFilter(const CHtmlGetReq& r);
  void AddThemesFilter(const CHtmlGetReq& r);
  void AddDocumentFilter(const CHtmlGetReq& r);
  void AddTypeCriteria(const CHtmlGetReq& r, unsigned viewId);
  void CopyField(const CHtmlGetReq& r, const char16_t* field, const char16_t* element);
  void CopyXMLTagsArray(const CHtmlGetReq& r, const char16_t* field, const char16_t* element);
  void WriteCommonFilters(const CHtmlGetReq& r);

  void RoleInfosInit();
  // The user's own role in the theme when its name is the text of the current user's
  // row ("Me"): the lists show that row alone for it. 0 otherwise.
  long OwnRoleShownAsCurrentUser();
  QelDataMan::MManagerEx& Manager() const;
  static void SetDisplay(IHTMLDocument2* doc, const char16_t* name, const char16_t* value);
  void SetAttribValue(const char16_t* element, const CString& value);
  CString GetAttribValue(const char16_t* element);
  CString GetSelectedThemeGUIDs() { return GetAttribValue(u"txtThemesGUIDS"); }
  bool OnHDClickAccounts(const CString& name);
  // The native action behind "javascript:AddQuery('<title>')": the operand goes into
  // "txtCombQuery".
  void AddQuery(const std::u16string& argument);

  CString m_usersAll;
  CString m_usersPersonal;
  std::map<long, RoleInfo> m_roleInfos;
  XMLWrite::CXMLWriteString m_xml;
  QelDataMan::MManagerEx* m_manager;
  unsigned m_type = 0;
  CString m_searchText;
  std::vector<std::pair<CString, CString>> m_folders;
};

}  // namespace FindDlg
