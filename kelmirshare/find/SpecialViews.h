// The special views of the navigation and the writer of their query documents.
//
// CXMLQueryBuild writes "KelmirFind" documents: the root, "Version" 1, an optional
// section element ("Articles" by default) and whatever the caller adds, with no
// blanks or line breaks between the elements. SpecialViewsData::GetXMLQueryByViewID
// gives the document, caption and folder view of a view command: the nine special
// views and the ten item-type views.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
class MArticleExP;
}

class CXMLQueryBuild : public XMLWrite::CXMLWriteString {
 public:
  // Writes the start (Begin). A null section writes none.
  explicit CXMLQueryBuild(const char16_t* section = u"Articles");
  CXMLQueryBuild(const CXMLQueryBuild& other);
  ~CXMLQueryBuild() override;

  // Opens "KelmirFind", writes "Version" 1 and opens the section.
  void Begin();
  // One "Type" element per kind bit set (VyxQueryArtType), in a fixed order; true
  // when one was written.
  bool AddArtType(long kinds);
  // "Sort" holding "asc" or "desc" with the key as text.
  void AddSorting(const char16_t* key, bool ascending);
  // The "Sort" element that list windows put in place of the <?FindXMLSort?>
  // instruction of a query document.
  static CString SortSubQuery(const char16_t* key, bool descending);
  // Closes the section and "KelmirFind".
  void End();
  // Ends the document and returns its text: a builder is converted once.
  operator CString();  // NOLINT(google-explicit-constructor)

 private:
  const char16_t* m_section;
};

namespace SpecialViewsData {

// What a view command gives: its query document, caption and folder view.
struct CXMLQueryByViewID {
  CString m_strXMLQuery;
  CString m_strCaption;
  long m_nFolderView = 0;
};

// The query of the view command, with the kinds and periods of the manager's
// current theme (12045 without one); an empty holder for a command this build does
// not know.
mySTL::auto_ptr<CXMLQueryByViewID> GetXMLQueryByViewID(long command, const QelDataMan::MManagerEx* man);

// The tables of the views, by index (no range test: pass an index below the count).
long GetSpecialViewsCount();
long GetSpecialViewsIDs(long index);
long GetSpecialViewsCommand(long index);
long GetSpecialViewsIco(long index);
CString GetSpecialViewsCaption(long index);
long GetItemTypeViewsCount();
long GetItemTypeViewsIDs(long index);
long GetItemTypeViewsCommand(long index);
long GetItemTypeViewsIco(long index);
CString GetItemTypeViewsCaption(long index);
// The first row that matches, or -1.
long GetSpecialViewsIdxByCommand(long command);
long GetItemTypeViewsIdxByCommand(long command);
long GetSpecialViewsIdxByIDs(long id);
long GetItemTypeViewsIdxByIDs(long id);
// The icon of another view command, or -1.
long GetViewIco(long command);
// One kind bit and its article type; -1 for any other value.
long GetArtTypeByQueryType(long bit);
long GetQueryTypeByArtType(long type);
// The view command a search folder's query was written for (its
// "Meta"/"MiniWndSrcViewID"); 32782 when it names none or does not parse.
long GetXMLQueryViewIDByXML(const QelDataMan::MArticleExP& article);

}  // namespace SpecialViewsData
