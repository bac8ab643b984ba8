/*
 * Loads and saves a query as three property values of a holder article, runs it through article
 * collections, and keeps query text in files. ReadQuery sets the holder that Update later writes
 * to, so a query without a holder cannot be saved. The file functions are independent of the
 * holder and share one decoder, so that written text reads back unchanged.
 */
#include "kelmirshare/find/StoredQuery.h"

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/paths/FileIO.h"
#include "platform/paths/PathText.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

// Holder 0 reads nothing and leaves the fields as they were, so the result then tells whether they
// already held a query. Missing numbers read as 0.
bool CQuery::ReadQuery(long holderId) {
  m_holder = holderId;
  if (holderId != 0) {
    CVyxArtPropValues values(GetPMan(), holderId);
    Code = static_cast<VyxQueryCode>(values.GetValueL(propQueryCode, 0));
    ArtType = values.GetValueL(propQueryKinds, 0);
    XMLQuery = values.GetValueS(propQueryXML);
  }
  return !IsEmpty();
}

void CQuery::Update() {
  if (m_holder <= 0) ThrowDataMan(12009);
  MArticleEx holder(GetPMan(), m_holder);
  // A positive id is not enough: the article must also have been found, or there is nothing to
  // store the values in.
  if (holder.ArtID <= 0) ThrowDataMan(12009);
  holder.PutValue(propQueryCode, static_cast<long>(Code));
  holder.PutValue(propQueryKinds, ArtType);
  holder.PutValue(propQueryXML, XMLQuery);
  holder.Update();
}

MArticleColPtr CQuery::GetCollection() const { return MArticleColPtr(new MArticleCol(GetPMan(), this)); }

MArticleEnumPtr CQuery::GetEnumerator() const {
  MArticleColPtr collection = GetCollection();
  return collection->GetEnumerator();
}

// Builds a new collection on each call and shares none with GetEnumerator.
long CQuery::GetEnumeratorCount() const {
  MArticleColPtr collection = GetCollection();
  return collection->GetEnumeratorCount();
}

// ---------------------------------------------------------------------------
// Saved query files.

bool WriteSavedQueryFile(const CString& path, const CString& xml) {
  const std::u16string_view text(xml.GetString(), static_cast<size_t>(xml.GetLength()));
  std::string bytes = kel::Utf16ToAnsi(text);
  // Some texts do not survive 1252 ('?' for what it lacks), and some 1252 bytes read
  // back as UTF-8 ("Ã©" is the UTF-8 of "é"): those are written as UTF-8 with its mark.
  if (XMLParse::DecodeXMLFileBytes(bytes) != text) bytes = "\xEF\xBB\xBF" + kel::Utf16ToUtf8(text);
  const std::string posix = kel::ToPosixPath(path);
  return !posix.empty() && kel::WriteFileReplacing(posix, bytes, 0644);
}

bool ReadSavedQueryFile(const CString& path, CString& xml) {
  const std::string posix = kel::ToPosixPath(path);
  std::string bytes;
  if (posix.empty() || !kel::ReadWholeFile(posix, &bytes, 16u << 20)) return false;
  // Assigned only after a successful read, so a failed call leaves the caller's text untouched.
  xml = CString(XMLParse::DecodeXMLFileBytes(bytes));
  return true;
}

}  // namespace QelDataMan
