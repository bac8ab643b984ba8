// The special views of the navigation and the writer of their query documents.
//
// CXMLQueryBuild writes "KelmirFind" documents: the root, "Version" 1, an optional
// section element ("Articles" by default) and whatever the caller adds, with no
// blanks or line breaks between the elements. SpecialViewsData::GetXMLQueryByViewID
// gives the document, caption and folder view of a view command; this build knows
// the views a new theme's query folders are made from: new or modified (33110),
// recently used (33049), unread (33105) and unfiled (33104).
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "platform/text/CString.h"

namespace QelDataMan {
class MManagerEx;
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

}  // namespace SpecialViewsData
