// The find dialog as an editor of a stored query: LoadQuery opens the page of the
// document's view and, once the page has loaded, fills its controls from the document;
// MakeSubmit submits the page itself and keeps the new document (GetXMLQuery) instead
// of running the search. "Top", the "Sort" elements and "MiniWndSrcViewID" of the
// loaded document are written back into every document submitted after it; the sort
// by theme that the over-all-themes mode adds itself is not taken over from a loaded
// document, so it is never doubled.
//
// Nothing of a stored query is lost by editing it: every criterion the page can show
// is shown, and the elements it has no control for (a value no box stands for, a size
// other than the form's three, a group of criteria, an element of another form) are
// kept as they stand and written back after the form's own criteria.
#pragma once

#include <set>
#include <span>

#include "kelmirshare/dialogs/find/FindDlg.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace FindDlg {

class CFindEditDlg : public CFindDlg {
 public:
  CFindEditDlg() : CFindDlg(nullptr) {}
  explicit CFindEditDlg(QelDataMan::MManagerEx* manager) : CFindDlg(manager) { AddType(SubmitHidden); }

  void LoadQuery(const CString& text);
  // Submits the page; the new document (empty when the page did not submit).
  void MakeSubmit();
  const CString& GetXMLQuery() const { return m_xmlQuery; }
  // The page a view is edited on; empty for a view without one.
  static CString PageOfView(const CString& view);
  static bool ArtTypesIsElement(const char16_t* name);
  int ArtTypesGetSelOneViewID();

  // Form operations on a page document.
  static void MarkOptionByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value);
  static void MarkCkeckByValue(IHTMLDocument2* doc, const char16_t* name, const CString& value);
  static void SetAllChecks(IHTMLDocument2* doc, const char16_t* name, bool check);

  using CFindDlg::MakeSubmit;

 protected:
  void ShowSubmit(const char16_t* xml, unsigned) override { m_xmlQuery = xml; }
  void XMLBeginRequestStoreExtraMeta() override;
  void XMLEndRequest() override;
  void OnDocCompleteImpl() override;

  void LoadQueryData();
  static CString GetViewType(const XMLParse::XMLNode& root);
  void LoadExtraMeta(const XMLParse::XMLNode& root);
  void LoadExtra(const XMLParse::XMLNode& articles);
  int LoadArtTypes(const XMLParse::XMLNode& articles);
  void ClearArtTypes();
  void LoadTextFiled(const XMLParse::XMLNode& articles, const char16_t* element, const char16_t* control);
  void LoadDocFilter(const XMLParse::XMLNode& articles);
  void LoadArtSpecTypesFilter(const XMLParse::XMLNode& articles);
  void LoadRolefilters(const XMLParse::XMLNode& articles);
  void LoadRoleFilter(const XMLParse::XMLNode& articles, const CString& prefix, const char16_t* element,
                      const char16_t* accountElement);
  void LoadDateFilters(const XMLParse::XMLNode& articles);
  bool LoadDateFilter(const XMLParse::XMLNode& articles, const CString& prefix, const char16_t* element, bool advanced);
  void LoadFoldersFilter(const XMLParse::XMLNode& articles);
  void LoadThemesFilter(const XMLParse::XMLNode& articles);
  bool LoadCategoriesFilter(const XMLParse::XMLNode& articles);
  void LoadCommonFilters(const XMLParse::XMLNode& articles);
  // A group of check boxes from the elements of one name; "numbered" names the box
  // values that a decimal text of an older document stands for.
  void LoadChecksArray(const XMLParse::XMLNode& articles, const char16_t* element, const char16_t* boxes,
                       const char16_t* switchBox, const char16_t* row, std::span<const char16_t* const> numbered = {});
  void LoadAdditionalContact(const XMLParse::XMLNode& articles);
  void LoadAdditionalEMail(const XMLParse::XMLNode& articles);
  void LoadAdditionalTicket(const XMLParse::XMLNode& articles);
  void LoadAdditionalTask(const XMLParse::XMLNode& articles);
  void LoadAdditionalEvent(const XMLParse::XMLNode& articles);
  void LoadCombine(const XMLParse::XMLNode& articles);
  // The elements of the document that the page did not take, as XML.
  void KeepUnused(const XMLParse::XMLNode& articles);
  void LoadFindDoc(const XMLParse::XMLNode& articles);
  void LoadFindItemType(const XMLParse::XMLNode& articles);
  void LoadFindOtherCriteria(const XMLParse::XMLNode& articles);
  void LoadFindByKeyword(const XMLParse::XMLNode& articles);
  // Each answers whether the page has the control (and, for a choice, the value).
  bool Check(const char16_t* name, bool on = true, long index = 0);
  void Show(const char16_t* name);
  bool SetValue(const char16_t* name, const CString& value);
  bool SelectOption(const char16_t* name, const CString& value);
  bool CheckByValue(const char16_t* name, const CString& value);
  bool SetAttrib(const char16_t* name, const CString& value);
  // Marks an element of the document as shown by the page.
  void Used(const XMLParse::XMLNode& node) { m_used.insert(&node); }
  void UsedAll(const XMLParse::XMLNode& articles, const char16_t* element);

  IHTMLDocument2Ptr m_doc;  // the page being filled
  CString m_xmlQuery;
  bool m_advanced = false;
  CString m_extraMeta;
  std::vector<std::pair<CString, CString>> m_sorts;
  LONG m_top = 0;
  std::set<const XMLParse::XMLNode*> m_used;  // during a fill
  CString m_kept;                              // the elements the page did not take
};

}  // namespace FindDlg
