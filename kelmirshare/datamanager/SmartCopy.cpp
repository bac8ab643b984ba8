/*
 * Makes copies of a source article and keeps them in step with it. The link is text: a copy stores
 * the GUID of the source's change record, and searches run by it in both directions.
 * ImportSmartCopy does the filling for new copies and refreshes alike, telling them apart by
 * whether the target already has an id. SyncSmartCopies acts only on a source whose stored mark is
 * 1; it refills and updates each copy, then hands the themes of published copies to the request
 * hook.
 */
#include "kelmirshare/datamanager/SmartCopy.h"

#include <set>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MDatabase.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/File.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

ThemeSyncRequest& SyncRequestHandler() {
  // Built on first use, so it exists even when a handler is installed during static
  // initialisation.
  static ThemeSyncRequest handler;
  return handler;
}

// The GUID text of the article's change record; empty without one.
CString ChangeRecordGuid(const MManager* man, long artId, long themeId) {
  MModInfo record(man);
  if (!record.Read(artId, themeId, entArticle, modifyCreated, false)) return CString();
  return record.GetGUIDStr();
}

// Every copy of the source with this GUID text (a text made from a GUID).
void FillCopies(MArticleEnum& result, const CString& guid) {
  result.FillFromSQL(BindStatement(14, {static_cast<long>(propShortcutGuid),
                                         CString(u"PropValueS='") + guid + u"'" + QueryArtTypeToSQL(queryAll)}));
}

// The article whose change record has this GUID, in any theme.
bool ReadByGuid(const MManager* man, const CString& guid, MArticleEx& target) {
  if (guid.IsEmpty()) return false;
  MArticleEnum found(man);
  found.FillFromSQL(BindStatement(42, {guid}));
  if (found.GetItems().empty()) return false;
  // The first match is taken; on any earlier return the target is unchanged.
  target = found.GetItems().front();
  target.Initialize(man);
  return true;
}

}  // namespace

ThemeSyncRequest SetThemeSyncRequestHandler(ThemeSyncRequest handler) {
  ThemeSyncRequest previous = std::move(SyncRequestHandler());
  SyncRequestHandler() = std::move(handler);
  return previous;
}

// ---------------------------------------------------------------------------

void CSmartCopyCol::Initialize(const MArticleBase& source) {
  MPManHandler::Initialize(source.GetPMan());
  m_sourceId = source.ArtID;
  m_sourceGuid = source.ArtID > 0 ? ChangeRecordGuid(GetPMan(), source.ArtID, source.ArtTheme) : CString();
  if (m_sourceGuid.IsEmpty()) {
    // The id is dropped before raising, so an object that outlives the error counts as unset: New
    // raises again and GetEnumerator lists nothing.
    m_sourceId = 0;
    ThrowDataMan(12009);
  }
}

void CSmartCopyCol::New(MArticleBase& target) const {
  const MManager* man = GetPMan();
  if (m_sourceId <= 0 || !man) ThrowDataMan(12009);
  // Read afresh by id, so a source deleted since Initialize is noticed and the copy is filled from
  // the stored article.
  MArticleEx source(man, m_sourceId);
  if (source.ArtID <= 0) ThrowDataMan(12009);
  source.PutValue(propSourceMark, 1L);
  // The mark must be in the database, because SyncSmartCopies reads it from there. It stays even
  // if the caller never stores the new copy.
  source.GetArtPropValues().Update(source.ArtID);
  // ImportSmartCopy takes the manager, and through it the current theme, from the target.
  target.Initialize(man);
  ImportSmartCopy(source, target);
  // Set after the import, so that nothing brought over from the source can replace the link.
  target.PutValue(propShortcutGuid, m_sourceGuid);
}

MArticleExPtr CSmartCopyCol::New() const {
  MArticleExPtr result(new MArticleEx(GetPMan()));
  New(*result);
  return result;
}

void CSmartCopyCol::GetEnumerator(MArticleEnum& result) const {
  const MManager* man = GetPMan();
  result.Initialize(man);
  if (m_sourceId <= 0) return;
  MModInfo record(man);
  // The GUID must still lead to the same article; if its change record is gone or names another
  // id, the list stays empty.
  if (!record.ReadOverAllThemes(m_sourceGuid, entArticle, modifyCreated) || record.GetEntID() != m_sourceId) return;
  FillCopies(result, m_sourceGuid);
}

// ---------------------------------------------------------------------------

void CSmartCopyEx::CheckItem() const {
  CheckArticle();
  if (!m_pArt->IsShortCut()) throw KelmirShare::QelErrDataManBuildMsg(12049);
}

bool CSmartCopyEx::GetOriginal(MArticleEx& target) const {
  const MArticleEx* copy = GetPArt();
  return ReadByGuid(copy->GetPMan(), copy->GetShortcutGUID(), target);
}

MArticleExPtr CSmartCopyEx::GetOriginal() const {
  MArticleExPtr result(new MArticleEx(GetPMan()));
  if (!GetOriginal(*result)) return MArticleExPtr();
  return result;
}

void CSmartCopyEx::Update() {
  MArticleEx source;
  if (!GetOriginal(source)) return;
  if (source.GetDocInfo() && source.GetDocInfo()->ArtID > 0) source.GetDocInfo()->SetReadThemePathFromDba();
  // Refreshes all copies of the source, not just this one, and does nothing unless the source's
  // stored mark is 1.
  SyncSmartCopies(source);
}

// ---------------------------------------------------------------------------

void MarkOriginalChanged(const MManager* man, const CString& guid) {
  MRecord(DatabaseOf(man)).ExecuteStat(191, static_cast<long>(propSourceMark), guid, static_cast<long>(propSourceMark));
}

void ImportSmartCopy(const MArticleBase& source, MArticleBase& target) {
  const MManager* man = target.GetPMan();
  // Taken before the import, as the steps below depend on what the target was when it came in.
  const bool isNew = target.ArtID <= 0;
  target.Import(source);
  if (isNew) {
    target.ArtMasterLocation = mlcLocalUser;
    target.ArtTheme = static_cast<LONG>(man->GetCurrentThemeID());
  }
  ConvertMessageToComment(target, source);
  ConvertEventParticipants(target, source);
  target.ImportArtPropValues(source, 0);
  // A copy is not itself a source: with 0 here SyncSmartCopies stops at its test for 1, even if
  // the imported values carried the source's mark.
  target.PutValue(propSourceMark, 0L);
  // A new copy starts as read; a refresh does not reset the value here.
  if (isNew) target.PutValue(propUnread, 0L);
  if (target.IsLocaluserML()) target.PutValue(propOrigTransfer, 1L);

  // The document follows only when the source has one.
  MDocInfoBase* sourceDoc = source.GetDocInfo();
  if (!sourceDoc || sourceDoc->IsEmptyFileName()) return;
  sourceDoc->SetReadThemePathFromDba();
  if (sourceDoc->GetState(dcsDiffTheme | dcsServerChanged) & dcsServerChanged) {
    MRecord(DatabaseOf(man)).Execute(CString(u"UPDATE DocInfo Set DocOrdered=1 WHERE ArtID=") + sitoa(source.ArtID));
  }
  MDocInfoBase* targetDoc = target.GetDocInfo();
  if (!targetDoc || targetDoc->IsEmpty()) return;
  // Both bits are asked for but only dcsExists may come back: dcsExists with dcsDiffTheme fails
  // the test, and so does 0. A source on hold does not pass on its document either.
  if (sourceDoc->GetState(dcsDiffTheme | dcsExists) != dcsExists || source.ArtShareState == shrOnHold) return;
  targetDoc->SetReadThemePathFromDba();
  targetDoc->CopyDoc(*sourceDoc);
  const CString link = targetDoc->GetDocLink();
  if (!link.IsEmpty()) CFile(link).SetReadOnly();
}

void SyncSmartCopies(MArticleBase& source) {
  // Mutilated, hidden or never stored sources leave their copies as they are.
  if (source.IsMutilate() || source.ArtHidden != 0 || source.ArtID <= 0) return;
  const MManager* man = source.GetPMan();
  // The mark as stored: it is written by whoever made a copy, through an object of
  // its own, so the source's values in memory may not hold it yet.
  if (MArticleBase(man, source.ArtID).GetValueLQuick(propSourceMark, 0) != 1) return;
  const CString guid = ChangeRecordGuid(man, source.ArtID, source.ArtTheme);
  if (guid.IsEmpty()) return;
  MArticleEnum copies(man);
  FillCopies(copies, guid);
  // A set, so each theme is requested once: published copies in themes 4, 4 and 7 give two
  // requests, for 4 and 7.
  std::set<long> published;
  for (MArticleEx& copy : copies.GetItems()) {
    // The import reads the manager from the copy, so it is bound first.
    copy.Initialize(man);
    ImportSmartCopy(source, copy);
    copy.UpdateModDirtyRules();
    if (copy.ArtShareState == shrPublished) published.insert(copy.ArtTheme);
  }
  const ThemeSyncRequest& request = SyncRequestHandler();
  if (!request) return;
  // Requests go out after the loop, when every copy has been through its update, so a theme is not
  // asked for while its copies are still being refilled.
  for (long themeId : published) request(themeId, false);
}

void CopySmartCopyAttachments(MArticleBase& copy) {
  if (copy.ArtType != artEmail) return;
  // The facade works on an MArticleEx, so one is built from the copy's data.
  MArticleEx self(copy.GetPMan(), copy);
  CSmartCopyEx facade(&self);
  MArticleEx source;
  if (!facade.GetOriginal(source)) return;
  MArticleEnum attachments;
  CEmail(&source).GetAttachments(attachments);
  for (MArticleEx& attachment : attachments.GetItems()) {
    attachment.Initialize(copy.GetPMan());
    MArticleEx newCopy(copy.GetPMan());
    // Marks the attachment as a source of its own, so its later changes reach the new copy through
    // SyncSmartCopies.
    CSmartCopyCol(attachment).New(newCopy);
    // Must come before the relation, which needs the id the new copy gets when stored.
    newCopy.Update();
    MArticleBase::CreateRelation(copy.GetPMan(), copy.ArtID, newCopy.ArtID, relReferedBy, CString());
  }
}

}  // namespace QelDataMan
