// The article as a working object: the Article row together with its property
// values, its document record (loaded on demand) and its link to a data manager.
// On top of the row it reaches every neighbouring table: typed values, sharing and
// permissions, relations, change marks and the storing of a changed article with its
// change tracking, the GUID forms of synchronisation, the full-text index, the
// obsolete copy of a document, the withheld form and deletion with every dependent
// row. MArticleEx (ArticleEx.h) is the user-level article built on it.
#pragma once

#include <map>
#include <memory>

#include "kelmirshare/datamanager/ArtPropValues.h"
#include "kelmirshare/datamanager/Article.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/PManHandler.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MDocInfoBase;

// Property ids the article object and its users read or write.
enum ArticlePropID : long {
  propNamedProps = 26,         // the named properties, continued in 35-55
  propNamedPropsMore = 35,
  propNamedPropsLast = 55,
  propResponsibleGuid = 57,    // a task's responsible role (GUID text)
  propAssignedGuid = 59,       // a task's assigned role (GUID text)
  propParticipants = 61,       // an event's participants
  propAttachment = 64,         // 1: a document attached to an e-mail
  propEMail = 5,               // a contact's e-mail address
  propHandy = 9,               // a contact's mobile number
  propShortcutGuid = 90,       // a shortcut's or smart copy's source GUID
  propLastIndexed = 0x1000A,   // when the article was last put into the full-text index
  propDeletedNoPerm = 0x2000D, // hidden because the user may not delete it
  propLastUsed = 0x20010,
};

// Full-text index keys of an article: its document file, its XML, its named
// properties.
CString SearchIndexKey(long articleId, int part);

class MArticleBase : public MArticleBinder, public virtual MPManHandler {
 public:
  using BinderType = MArticleBinder;

  explicit MArticleBase(const MManager* man = nullptr);
  // Only the id is set; nothing is read.
  MArticleBase(const MManager* man, long id);
  MArticleBase(const MManager* man, const MArticleBinder& row);
  // The row (its query values taken over) and the pending share recalculation;
  // bound to the source's data manager, with no document record and no values yet.
  MArticleBase(const MArticleBase& other);
  // The same; the target's value set stays as it is (it reloads when the id differs).
  MArticleBase& operator=(const MArticleBase& other);
  // As the copies, but the row image moves along (a later Update still writes only
  // what changed since the row was read) rather than being copied: the source keeps
  // its row and none. A vector of articles moves them as it grows.
  MArticleBase(MArticleBase&& other) noexcept;
  MArticleBase& operator=(MArticleBase&& other) noexcept;
  ~MArticleBase() override;

  void Initialize(const MManager* man);

  // ---- the text of a row read without it (IsTextUnread): read now, once; a text
  // set since stays.
  void ReadUnreadText() const;
  // Takes over the source's content (MArticleBinder::Import) with its text.
  using MArticleBinder::Import;
  void Import(const MArticleBase& source) {
    source.ReadUnreadText();
    MArticleBinder::Import(source);
  }

  // ---- property values: each binds the value set to the article id first, which
  // reads the set when the id changed.
  CString GetValue(long propId) const;
  long GetValueL(long propId, long def) const;
  // -1.0 when absent.
  double GetValueD(long propId) const;
  // True for any long value but 0.
  bool GetValueB(long propId) const;
  void PutValue(long propId, const CString& text);
  void PutValue(long propId, const char16_t* text) { PutValue(propId, CString(text ? text : u"")); }
  // PutValue(propOrigTransfer, long) also asks for the share recalculation.
  void PutValue(long propId, long value);
  void PutValue(long propId, int value) { PutValue(propId, static_cast<long>(value)); }
  void PutValue(long propId, unsigned value) { PutValue(propId, static_cast<long>(value)); }
  void PutValue(long propId, bool value) { PutValue(propId, value ? 1L : 0L); }
  void PutValue(long propId, double value);
  // The value was just stored by other means (the same text written by another
  // object): it agrees with the database again, so storing this article keeps it
  // rather than taking it for another writer's newer value.
  void NoteValueStored(long propId);
  // Without loading the value set when it is not loaded yet: one row of
  // statement 48.
  long GetValueLQuick(long propId, long def) const;
  CString GetValueQuick(long propId) const;
  // Writes the changed values; the ModDirty bits of the groups written.
  long UpdateProps(apUpdateChanges* changes = nullptr);
  // Takes the source's values of one group (-1 all).
  void ImportArtPropValues(const MArticleBase& source, long group);
  // The value set, bound to the article.
  CVyxArtPropValues& GetArtPropValues() const;
  // Takes values read for this article (CVyxArtPropValues::ReadMany) as its own, so
  // that the first value asked for needs no statement; values of another article are
  // ignored.
  void TakeReadValues(CVyxArtPropValues&& values);

  // ---- sharing.
  // False when unchanged. Leaving "on hold" or "not published" refreshes the
  // document's release data first.
  bool SetSharedState(short state);
  // The share type from the permission rows (0 for an unpublished article).
  void SetShareType();
  // Every right for the current role (a shortcut: the shortcut rights, and every
  // right for the automatic role too).
  void InitShared();
  // The share state from the other roles' rights; a published article of the local
  // master that others may write (or in a theme synchronised for mobility) hands
  // its master copy to the server.
  void RecalcShareState();
  // A document file is writable only while this user holds the master copy and may
  // write; read-only otherwise.
  void SetFileReadOnlyFlag();
  bool IsShareRecalcPending() const { return m_shareChanged; }
  void SetShareRecalcPending() { m_shareChanged = true; }

  // ---- permissions (role 0: the current user).
  VyxPermissionType GetPermission(long roleId) const;
  VyxFlowControlType GetFlowControl(long roleId) const;
  // The column-wise maximum of every other role's row.
  VyxPermissionType GetOthersPermission(long roleId) const;
  VyxPermissionType GetOthersPermission() const { return GetOthersPermission(GetCurrentRoleArtTheme()); }
  // The current role when the article is new or lies in the current theme, else the
  // user's role in the article's theme.
  long GetCurrentRoleArtTheme() const;
  // Adds the rights to the role's row (a new row when it has none) with its change
  // record; 0 when nothing was added, else the row's rights.
  VyxPermissionType GrantPermission(long roleId, VyxPermissionType permission);
  void CreateNewPerm(long roleId, VyxPermissionType permission, VyxFlowControlType flow);
  // The role's row, or every row for role 0, each with its deletion record.
  void RemovePermission(long roleId);
  // Copies of the source's rows for the roles without a row here, masked.
  void CopyPermissions(long sourceId, VyxPermissionType mask, VyxFlowControlType flowMask, long excludedRole);
  // The source's rows merged into the rows here, limited by the user's own rights.
  void CopyPermissionsMerge(long sourceId, VyxPermissionType mask, VyxFlowControlType flowMask, long excludedRole);

  // ---- relations.
  // A Relation row with its change record in the current theme.
  static long CreateRelation(const MManager* man, long artId1, long artId2, short type, const CString& data);
  // Sub-folders or SMS recipients of the kinds below this article.
  bool HasChildren(long kinds) const;
  // Every relation of the article: a version relation with all its tracking rows,
  // the others with their deletion records (kept for synchronised rows when asked),
  // their tracking rows first when asked.
  void DeleteArtRel(bool keepDeletionRecords, bool dropTrackingRows);

  // ---- change marks and storing.
  // A mark of the article (read marks ...) in its theme: set when its row exists
  // without a deletion date.
  bool IsModInfoSet(VyxModifyType modType) const;
  void SetModInfo(VyxModifyType modType, bool on);
  // A published article with a change not sent yet.
  bool SyncNeed() const;
  // Stores the article and everything that changed: row, values, change record
  // and document record in one transaction (all or nothing; on a failure the
  // object keeps its state, a new article its id 0), then its smart copies.
  void UpdateModDirtyRules();
  // Writes the hidden flag and the share type alone, for a row just read whose other
  // columns, values and document record are as read: what UpdateModDirtyRules would
  // write then (it writes back what changed and records no change for either column).
  void StoreHiddenAndShareType() const;
  // The row comes from the server: its stores record no change of their own, since
  // the sync writes the server's change record for it (stamped once, rather than
  // recorded as a local change and then overwritten).
  void SetFromServer() { m_fromServer = true; }

  // ---- shortcuts and GUIDs.
  CString GetShortcutGUID() const { return GetValueQuick(propShortcutGuid); }
  static CString GetShortcutGUID(const MManager* man, long articleId);
  bool IsShortCut() const { return !GetShortcutGUID().IsEmpty(); }
  // The GUID whose 16 bytes the base64 text holds (null when it holds fewer).
  static void GetGuid(const CString& base64, GUID& guid);
  // A comma-separated list of base64 GUIDs becomes their braced texts joined by
  // ", "; a text that is empty or begins with "{" stays.
  static void mpBase64GuidsToStr(CString& text);
  static CString mpGuidsFromIds(const std::map<long, CString>& guidsById, const CString& ids);
  static CString mpIdsFromGuids(const std::map<CString, long>& idsByGuid, const CString& guids);

  // ---- document record.
  // Created on first use; a stored article's DocInfo row is read into it.
  MDocInfoBase* GetDocInfo() const;
  bool IsSetDocInfo() const { return m_docInfo != nullptr; }
  void CleanDocInfo();
  CString GetDocLink() const;
  void SetDocLink(const CString& link);
  // Deletes the DocInfo row (its file deleted, or made writable again).
  void DeleteDocInfo(bool keepDeletionRecords, bool dropTrackingRows, bool deleteFile);

  // ---- full-text index of the current theme (12009 for an article not stored or
  // without a current theme, 12025 when the index fails).
  void BuildSearchIndex();
  // Removes the article's entries; failures of the index are ignored.
  void RemoveSearchIndex();

  // ---- withholding, obsolete copies, deletion.
  // Shared, and known to the server.
  bool IsNeedMutilate() const;
  // The withheld form: file, values and category assignments go, the title becomes
  // "~~~", the article is marked deleted; relations and permissions stay.
  void Mutilate(bool deleteFile);
  // Moves the document's file into a new article filed under this one; its id.
  long MakeObsolete();
  // Deletes the article with all its rows (one transaction); the file after the rows.
  void DeleteArt(bool keepDeletionRecords, bool dropTrackingRows, bool deleteFile);
  void DeleteCatAssignments(bool keepDeletionRecords, bool dropTrackingRows);
  void DeletePermissions(bool keepDeletionRecords, bool dropTrackingRows);
  // Deletes, withholds or hides the article as the user's rights and its state ask,
  // with its comments and an e-mail's attachments, in one transaction.
  // keepRecords: a shared synchronised article is withheld and deletions keep their
  // records; deleteFile: the document's file goes to the trash.
  static void DeleteArticle(long id, const MManager* man, bool keepRecords, bool deleteFile);

  // ---- other.
  // The member article the role created; false when there is none.
  bool InitRoleContact(const MManager* man, long roleId);

  // ---- XML forms (ArticleXML.cpp).
  // The article element with the full text and the given form of the values.
  CString ArticleToXML(apGetXMLArtPropValuesType kind) const;
  // The article element for scripts (a long text cut).
  CString ArticleToXMLForScript() const;
  // The "Properties" element of one synchronisation group (mdGlobalProps or
  // mdMobilProps; any other group gives an empty text). GUID-valued properties are
  // written in base64; the article's own values stay as they are.
  CString SyncPropsToXML(long group) const;
  // Applies a synchronised "Properties" element to the values in memory: only the
  // values of the synchronisation groups named (ModDirty bits) are taken. Malformed
  // XML changes nothing.
  void XMLToProps(const CString& xml, long syncGroups);

 protected:
  void GetPermFlowControl(long roleId, VyxPermissionType& permission, VyxFlowControlType& flow) const;
  CString ArticleToXMLImpl(bool scriptForm, apGetXMLArtPropValuesType kind) const;
  // The GUID-valued properties of the set in their base64 form.
  static void PreSyncPropsToXML(CVyxArtPropValues& values);
  void PostXMLToProps();
  // The value set bound to the data manager and the article id.
  CVyxArtPropValues& Values() const;
  // Writes the role's row with exactly these rights (a new row when it has none).
  void WritePermission(long roleId, VyxPermissionType permission);
  // The source's values (loaded when needed), bound to this data manager.
  void CopyValuesFrom(const MArticleBase& source);

 private:
  // The database part of UpdateModDirtyRules; whether the smart copies follow.
  bool StoreRowsAndRecords(bool isNew);
  // What an assignment takes of the source besides the row image.
  void AssignRow(const MArticleBase& other);
  // A copy of a row writes back only what it changed, as its source would.
  void TakeRowImage(const MArticleBinder& source);
  void MoveRowImage(const MArticleBinder& source) noexcept;
  // The rows of the document record (tracking rows first when asked, deletion
  // record); the link of its file, empty without a row.
  CString DeleteDocInfoRows(bool keepDeletionRecords, bool dropTrackingRows);
  void DisposeDocFile(const CString& link, bool deleteFile) const;
  void DeleteArtRows(bool keepDeletionRecords, bool dropTrackingRows, CString* link);

  mutable CVyxArtPropValues m_values;
  mutable std::unique_ptr<MDocInfoBase> m_docInfo;
  bool m_shareChanged = false;
  bool m_fromServer = false;
};

// The article row as a record of a data manager.
using MArticleRecord = MRecordImpl<MArticleBase, entArticle, 1>;

// An internal message copied as a comment: the title names sender and recipients.
void ConvertMessageToComment(MArticleBase& target, const MArticleBinder& source);
// An event copied: its participants text gets the titles of the source's
// participant contacts and members.
void ConvertEventParticipants(MArticleBase& target, const MArticleBase& source);

}  // namespace QelDataMan
