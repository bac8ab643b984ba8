// Smart copies: articles that mirror a source article, possibly in another theme.
// A copy holds its source's GUID text (the GUID of the source's change record) in
// property 90; a source that has copies carries the local mark 0x10026 = 1. Storing
// a marked source refreshes every copy; the themes of published copies are then
// handed to the theme-sync request hook.
#pragma once

#include <functional>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/ItemImpl.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MArticleBase;

enum SmartCopyPropID : long {
  propSourceMark = 0x10026,  // local: 1 = the article has copies that follow it
};

// Makes smart copies of one source and lists them.
class CSmartCopyCol : public MPManHandler {
 public:
  explicit CSmartCopyCol(const MManager* man = nullptr) : MPManHandler(man) {}
  explicit CSmartCopyCol(const MArticleBase& source) { Initialize(source); }

  // 12009 when the source has no change record (never stored).
  void Initialize(const MArticleBase& source);

  // Makes the target a new copy of the source (nothing of the target is stored; the
  // source's mark is written at once). 12009 when the source no longer exists.
  void New(MArticleBase& target) const;
  MArticleExPtr New() const;
  // Every copy of the source, in all themes (empty without a change record).
  void GetEnumerator(MArticleEnum& result) const;

  long GetSourceID() const { return m_sourceId; }
  const CString& GetSourceGUID() const { return m_sourceGuid; }

 private:
  long m_sourceId = 0;
  CString m_sourceGuid;
};

KEL_DECLARE_HOLDER(CSmartCopyColPtr, CSmartCopyCol, 1);

// The facade over a smart copy.
class CSmartCopyEx : public CItemImpl {
 public:
  CSmartCopyEx() = default;
  explicit CSmartCopyEx(MArticleEx* article) { SetPArt(article); }

  // False when the source is not found (the target is then left as it was).
  bool GetOriginal(MArticleEx& target) const;
  MArticleExPtr GetOriginal() const;
  // Refreshes every copy of this copy's source from the source.
  void Update();

 protected:
  // 12000 without an article, 12049 when it is not a shortcut.
  void CheckItem() const override;
};

// Gives the article with this GUID the source mark unless it has property 0x10026.
void MarkOriginalChanged(const MManager* man, const CString& guid);
// Brings the smart copies of a source article up to date after it was stored.
void SyncSmartCopies(MArticleBase& source);
// Fills the target from the source as a copy (content, values, document).
void ImportSmartCopy(const MArticleBase& source, MArticleBase& target);
// Gives a newly stored smart copy of an e-mail the copies of its attachments.
void CopySmartCopyAttachments(MArticleBase& copy);

// Where the requests "synchronise this theme soon" go (the background manager
// installs its own); nothing is asked while none is set. Returns the previous one.
using ThemeSyncRequest = std::function<void(long themeId, bool now)>;
ThemeSyncRequest SetThemeSyncRequestHandler(ThemeSyncRequest handler);

}  // namespace QelDataMan
