// Stored queries: the definition of a view or search folder (CVyxQueryData: a query
// code, article kinds, a parent folder, an XML find document, a theme) and CQuery,
// which keeps such a definition in the property values of an article (22 the code,
// 28 the kinds, 62 the XML text) and hands out its articles.
#pragma once

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/find/QuerySql.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class MArticleColPtr;
class MArticleEnumPtr;

// Property values of the article that holds a stored query.
enum StoredQueryPropID : long {
  propQueryCode = 22,
  propQueryKinds = 28,
  propQueryXML = 62,
};

class CVyxQueryData {
 public:
  CVyxQueryData() = default;
  CVyxQueryData(const CVyxQueryData&) = default;
  CVyxQueryData& operator=(const CVyxQueryData&) = default;

  long GetCode() const { return Code; }
  void SetCode(long code) { Code = static_cast<VyxQueryCode>(code); }
  long GetArtType() const { return ArtType; }
  void SetArtType(long kinds) { ArtType = kinds; }
  long GetParentID() const { return ParentID; }
  void SetParentID(long id) { ParentID = id; }
  long GetTheme() const { return Theme; }
  void SetTheme(long id) { Theme = id; }
  const CString& GetXMLQuery() const { return XMLQuery; }
  void SetXMLQuery(const CString& xml) { XMLQuery = xml; }

  bool IsCodeFltr() const { return Code != qcdUndefined; }
  bool IsXMLFilter() const { return !XMLQuery.IsEmpty(); }
  // No code, no kinds and no XML text (parent and theme do not count).
  bool IsEmpty() const { return Code == qcdUndefined && ArtType == 0 && XMLQuery.IsEmpty(); }

  VyxQueryCode Code = qcdUndefined;
  long ArtType = 0;  // VyxQueryArtType bits
  long ParentID = 0;
  CString XMLQuery;
  long Theme = 0;  // 0: the current theme
};

class CQuery : public CVyxQueryData, public MPManHandler {
 public:
  explicit CQuery(const MManager* man = nullptr) : MPManHandler(man) {}
  CQuery(const MManager* man, long kinds) : MPManHandler(man) { ArtType = kinds; }
  CQuery(const MManager* man, VyxQueryCode code, long kinds) : MPManHandler(man) {
    Code = code;
    ArtType = kinds;
  }
  CQuery(const CQuery&) = default;
  CQuery& operator=(const CQuery&) = default;
  virtual ~CQuery() = default;

  void Initialize(const MManager* man, long kinds) {
    MPManHandler::Initialize(man);
    ArtType = kinds;
  }
  void Initialize(const MManager* man, VyxQueryCode code, long kinds) {
    MPManHandler::Initialize(man);
    Code = code;
    ArtType = kinds;
  }
  // The articles of a parent: the parent is also the holder of the query.
  void Initialize(const MManager* man, long parentId, long kinds) {
    MPManHandler::Initialize(man);
    ArtType = kinds;
    SetQueryHolder(parentId);
  }

  long GetQueryHolder() const { return m_holder; }
  // The holder is the parent too.
  void SetQueryHolder(long id) {
    m_holder = id;
    ParentID = id;
  }

  // Loads the query stored in the holder's properties (a holder of 0 keeps the query
  // as it is); whether the query is not empty.
  bool ReadQuery(long holderId);
  // Stores the query into the holder's properties and stores the holder (12009
  // without a holder or when it does not exist).
  void Update();

  // A new collection over the query (it refers to this query's data and must not
  // outlive it), its enumerator, and the number of its articles.
  MArticleColPtr GetCollection() const;
  MArticleEnumPtr GetEnumerator() const;
  long GetEnumeratorCount() const;

 private:
  long m_holder = 0;
};

KEL_DECLARE_HOLDER(CQueryPtr, CQuery, 1);

// Saved query files: a document of the extension "qelqml" whose file holds the
// "KelmirFind" text. Written as Windows-1252 without byte-order mark when the text
// reads back unchanged that way (what other installations write and read), else as
// UTF-8 with a byte-order mark, so that no character is lost; the file is replaced
// whole (a failed write leaves the old one). False when it cannot be written.
bool WriteSavedQueryFile(const CString& path, const CString& xml);
// The text of a saved query file: by its byte-order mark, else UTF-8 when the bytes
// are valid UTF-8, else Windows-1252. False when the file cannot be read (or is larger
// than 16 MiB: no query document comes near it).
bool ReadSavedQueryFile(const CString& path, CString& xml);

}  // namespace QelDataMan
