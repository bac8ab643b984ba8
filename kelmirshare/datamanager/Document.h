// The document facade: a document article's file record (link, travelling name,
// sizes, dates, identities), the chain of its older versions, the broken-link mark
// and the deletion of a document with its file.
//
// Versions of one document are separate articles linked by Relation rows of type 4:
// ArtID1 is the newer version, ArtID2 the one before it. The newest version is the
// visible article; older ones are hidden with hdnVersion.
#pragma once
#include "kelmirshare/datamanager/ArticleDefs.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleEx;
class MArticleExPtr;
class MModInfoEx;
class MModInfoExPtr;

// Local property: 1 while the document's link leads nowhere.
constexpr long propBrokenLink = 0x10017;

// The version before the article (statement 113); 0 when there is none or the row
// points back to the article itself.
long GetPrevVer(const MManager* man, long id);
// The version after the article (statement 114); 0 when there is none.
long GetNextVer(const MManager* man, long id);

class CDocument : public CItemImpl {
 public:
  CDocument() = default;
  explicit CDocument(MArticleEx* article) : CItemImpl(article) {}

  // ---- the document record.
  VyxMasterLocation GetMasterLoc() const;
  const CString& GetDocName() const;
  CString GetLink() const;
  double GetServerDate() const;
  long GetServerSize() const;
  const CString& GetMD5Server() const;
  const CString& GetMD5Downl() const;
  const CString& GetMD5Release() const;
  bool IsOrdered() const;
  bool IsUploadIm() const;
  // The local file differs from the last release.
  bool IsChanged() const;
  VyxDocState GetState(long asked) const;
  void SetOrdered(bool on);
  void SetUpload(bool on);
  void SetLink(const CString& path);
  // The travelling name; a link is made when there is none (a new slot).
  void SetDocName(const CString& name);
  // The server's date and size for a published article without unsent changes,
  // else the local ones.
  double GetDate() const;
  long GetSize() const;
  // When the document record was created; 0 when that is not recorded.
  double GetCreateDate() const;
  bool GetModifyInfo(MModInfoEx& info) const;
  MModInfoExPtr GetModifyInfo() const;

  // ---- versions and links.
  long MakeObsolete();
  // Decides whether the link is broken (a missing file on an unreachable network
  // drive is not) and stores a changed mark at once.
  bool MarkBrokenLink();
  // Reads the previous version into the article (bound to this data manager); false,
  // with the article untouched, when there is none.
  bool GetPrevVersion(MArticleEx& article) const;
  MArticleExPtr GetPrevVersion() const;
  // Places the document with id (and the versions before it) directly behind this
  // one; the versions moved become hidden. 12009 for id 0; 12023 when a step would
  // link an article to itself (steps done stay done).
  void InsertVer(long id);
  // Deletes the article (a middle version's neighbours are linked first), with its
  // file when asked and the file lies inside the theme's data folders (afterwards);
  // a file that cannot be deleted is not reported.
  void Delete(bool deleteFile);

 protected:
  long FindPrevVer() const;
  long FindNextVer() const;

 private:
  MDocInfoBase& Doc() const;
  // Published, and no change waits to be sent: the server's date and size hold.
  bool ServerValuesCurrent() const;
  // The drive (or folder) can be reached.
  static bool CheckNetworkDriveAvailable(const CString& drive);
};

}  // namespace QelDataMan
