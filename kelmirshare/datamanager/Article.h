// The row of an article (table Article) with its small rules, the binder that
// carries it together with the extra columns a query returned, and the row of
// table Relation that links two articles.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "kelmirshare/datamanager/ArticleDefs.h"
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/MaxLenString.h"
#include "platform/text/CString.h"

namespace QelDataMan {

// The title of an article whose content is withheld from this user.
constexpr const char16_t* kWithheldTitle = u"~~~";

// The columns of table Article.
class MArticleBinderData : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Article"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  long GetID() const { return ArtID; }
  const CString& GetTitle() const { return ArtTitle; }
  void SetTitle(const CString& title) { ArtTitle = title; }  // cut to 255
  const CString& GetArtRef() const { return ArtReference; }
  void SetArtRef(const CString& reference) { ArtReference = reference; }  // cut to 255
  const CString& GetText() const { return ArtText; }
  void SetText(const CString& text) {
    ArtText = text;
    m_textUnread = false;
  }
  // The row was read without its text (ReadArticlesByID for a list's rows, which
  // show no text): ArtText stays empty until MArticleBase::ReadUnreadText reads it,
  // as it does before the article is stored, copied or its text is put to use.
  bool IsTextUnread() const { return m_textUnread; }
  void MarkTextUnread() { m_textUnread = true; }
  long GetType() const { return ArtType; }
  void SetType(long type) { ArtType = static_cast<LONG>(type); }
  long GetTheme() const { return ArtTheme; }
  void SetTheme(long theme) { ArtTheme = static_cast<LONG>(theme); }
  long GetMasterLoc() const { return ArtMasterLocation; }
  void SetMasterLoc(long location) { ArtMasterLocation = static_cast<LONG>(location); }
  double GetExpiry() const { return ArtExpires; }
  void SetExpiry(double date) { ArtExpires = date; }
  short GetHidden() const { return ArtHidden; }
  short GetSharedState() const { return ArtShareState; }
  void SetSharedState(short state) { ArtShareState = state; }
  short GetSharedType() const { return ArtShareType; }
  void SetSharedType(short type) { ArtShareType = type; }

  // Stores the state as given.
  void SetHidden(VyxHiddenFlags hidden) { ArtHidden = hidden; }
  // A withheld article cannot be visible, hidden, expired or downloading: for those
  // it is stored as deleted. Other values are stored as given.
  void SetHidden(short hidden);

  void SetLocaluserML() { ArtMasterLocation = mlcLocalUser; }
  bool IsLocaluserML() const { return ArtMasterLocation == mlcLocalUser; }

  // The article's content is withheld from this user (its title is "~~~").
  bool IsMutilate() const { return ArtTitle.Get() == kWithheldTitle; }
  // The withheld form: the title moves to the reference, the title becomes "~~~",
  // the text is emptied.
  void Mutilate();
  // The title as shown to the user: the text of string 2224 for a withheld article.
  CString GetTitleUser() const;

  // Typographic double quotes become plain ones.
  void NormalizeTitle();
  void NormalizeText();

  // Documents, URLs, events, contacts and tasks: the kinds a folder's sharing passes
  // on with write permission.
  bool IsAutoSharingWriteType() const;
  // Internal messages are never shared automatically.
  bool IsNotAutoSharingType() const { return ArtType == artVOX; }
  // Nor filed automatically: internal messages and sent e-mails.
  bool IsNotAutoSharingUnfiled() const;

  LONG ArtID = 0;  // 0: not stored yet
  CMaxLenString ArtTitle{255};
  CMaxLenString ArtReference{255};  // URL address, shortcut theme, "send", former title...
  CString ArtText;
  SHORT ArtShareState = shrNotPublished;
  SHORT ArtShareType = shrPrivate;
  LONG ArtTheme = 0;
  LONG ArtType = artDocument;
  LONG ArtMasterLocation = mlcServer;
  double ArtExpires = 0.0;  // 0: none
  SHORT ArtHidden = hdnNon;

  // Not a column: copies of the row keep it, so that none of them is stored with an
  // empty text in place of the one it never read. Public like the columns, so the
  // row keeps a standard layout (the bind maps take the columns' offsets).
  mutable bool m_textUnread = false;
};

// The extra columns a query of articles selected beyond Article.* (for example the
// parent id in column "Parent"), by column name: {long value, text value}.
class CArtQueryValues : public std::map<CString, std::pair<long, CString>> {};

// The row binder of table Article. Copies take the query values over: the source
// is left without them.
class MArticleBinder : public MArticleBinderData {
 public:
  MArticleBinder() = default;
  MArticleBinder(const MArticleBinder& other);
  MArticleBinder& operator=(const MArticleBinder& other);
  virtual ~MArticleBinder();

  MArticleBinderData& GetData() { return *this; }
  const MArticleBinderData& GetData() const { return *this; }

  // A new article of the local user.
  void InitLocalNew() { SetLocaluserML(); }
  // The same, of the type of the kind bit, in the theme.
  void InitLocalNew(long kind, long theme);

  // Takes over the content of the source for a copy: title, text, reference, type
  // (a member becomes a contact), expiry, and the theme while this row has none.
  // Id, sharing, master location and hidden state stay.
  void Import(const MArticleBinder& source);
  // Whether the synchronised content differs from the other row (title, text,
  // reference, type, expiry), or the other row is an orphan and this one is not.
  bool IsDirty(const MArticleBinder& other) const;

  // The query values, created empty on first use.
  CArtQueryValues& GetArtQueryValuesRef();
  // The text value of the column; empty without query values or such a column.
  CString GetQueryAddValue(const CString& column) const;
  // The long value of the column: 0 without query values, -1 without such a column.
  long GetQueryAddValueI(const CString& column) const;

 private:
  mutable std::unique_ptr<CArtQueryValues> m_queryValues;
};

// Table Relation: ArtID1 contains or refers to ArtID2.
class MRelationBinder : public MBoundRow {
 public:
  MRowLife m_rowLife;  // first: see MBoundRow

 public:
  static const char16_t* GetTableName() { return u"Relation"; }
  static const VYXBIND* GetBindMap();
  MBoundRow* GetBindData() { return this; }
  const MBoundRow* GetBindData() const { return this; }

  // Back to a new row: ids 0, type relReferedBy, no data.
  void Init() { *this = MRelationBinder(); }
  // The first article and the type; no second article.
  void Init(long artId1, VyxRelationType type) {
    ArtID1 = static_cast<LONG>(artId1);
    ArtID2 = 0;
    RelType = static_cast<SHORT>(type);
  }
  // Both articles; the type stays as it is.
  void Init(long artId1, long artId2) {
    ArtID1 = static_cast<LONG>(artId1);
    ArtID2 = static_cast<LONG>(artId2);
  }
  void Set(long artId1, long artId2, short type, const CString& data) {
    ArtID1 = static_cast<LONG>(artId1);
    ArtID2 = static_cast<LONG>(artId2);
    RelType = type;
    RelData = data;
  }
  // ArtID1 for 1, ArtID2 for 2.
  long GetArtID(int which) const { return which == 1 ? ArtID1 : ArtID2; }
  short GetType() const { return RelType; }
  void SetType(short type) { RelType = type; }
  const CString& GetRelData() const { return RelData; }
  void SetRelData(const CString& data) { RelData = data; }
  void ClearRelData() { RelData.Empty(); }

  LONG RelID = 0;
  LONG ArtID1 = 0;
  LONG ArtID2 = 0;  // 0 is written as Null
  SHORT RelType = relReferedBy;
  CString RelData;
};

}  // namespace QelDataMan
