/*
 * Holds the rules of an article row, of the binder that adds a query's extra columns to it, and
 * the column map of the relation row. Whether an article is withheld is not a field of its own: it
 * is read from the title, and the hidden state and displayed title depend on it. The extra columns
 * belong to one binder at a time and move along with each copy, so they must be read from the
 * latest one.
 */
#include "kelmirshare/datamanager/Article.h"

#include <cmath>

#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

// The text shown for the title of a withheld article.
constexpr int kWithheldTitleText = 2224;

}  // namespace

// ---------------------------------------------------------------------------
// The row.

const VYXBIND* MArticleBinderData::GetBindMap() {
  // Only members listed here are exchanged with the table, so a new column needs its entry as well
  // as its member.
  static const VYXBIND map[] = {
      KEL_BIND(0x30007, u"ArtID", vbtLong, MArticleBinderData, ArtID),
      KEL_BIND(0x30010, u"ArtTheme", vbtLong, MArticleBinderData, ArtTheme),
      KEL_BIND(0x30000, u"ArtType", vbtLong, MArticleBinderData, ArtType),
      KEL_BIND(0x30000, u"ArtTitle", vbtMaxLen, MArticleBinderData, ArtTitle),
      KEL_BIND(0x30000, u"ArtText", vbtMemo, MArticleBinderData, ArtText),
      KEL_BIND(0x30000, u"ArtReference", vbtMaxLen, MArticleBinderData, ArtReference),
      KEL_BIND(0x30010, u"ArtMasterLocation", vbtLong, MArticleBinderData, ArtMasterLocation),
      KEL_BIND(0x30000, u"ArtExpires", vbtDate, MArticleBinderData, ArtExpires),
      KEL_BIND(0x30010, u"ArtHidden", vbtShort, MArticleBinderData, ArtHidden),
      KEL_BIND(0x30010, u"ArtShareState", vbtShort, MArticleBinderData, ArtShareState),
      KEL_BIND(0x30010, u"ArtShareType", vbtShort, MArticleBinderData, ArtShareType),
      KEL_BIND_END};
  return map;
}

// The rule looks at the title at the time of the call, so the title has to be set first: with
// "~~~" in place, hdnNon is stored as hdnDeleted. An argument of type VyxHiddenFlags selects the
// other overload and skips the rule.
void MArticleBinderData::SetHidden(short hidden) {
  switch (hidden) {
    case hdnNon:
    case hdnHidden:
    case hdnExpired:
    case hdnDownloading:
      ArtHidden = IsMutilate() ? static_cast<SHORT>(hdnDeleted) : hidden;
      break;
    default:
      ArtHidden = hidden;
      break;
  }
}

void MArticleBinderData::Mutilate() {
  // The title must be saved before it is overwritten; the former reference is lost. Call this once
  // per article, since a second call would put "~~~" into the reference as well.
  ArtReference = ArtTitle.Get();
  ArtTitle = CString(kWithheldTitle);
  ArtText.Empty();
  // The empty text is now the intended one, so it must not count as still to be read.
  m_textUnread = false;
}

CString MArticleBinderData::GetTitleUser() const {
  if (!IsMutilate()) return ArtTitle;
  // Loaded at the first withheld title and kept, so later calls return the same text.
  static const CString withheld = CStringResource(kWithheldTitleText);
  return withheld;
}

void MArticleBinderData::NormalizeTitle() {
  // Works on a plain CString copy; assigning it back applies the limit of 255 again.
  CString title = ArtTitle;
  StringTool::RemoveSpecialWindowsChars(title);
  ArtTitle = title;
}

void MArticleBinderData::NormalizeText() { StringTool::RemoveSpecialWindowsChars(ArtText); }

bool MArticleBinderData::IsAutoSharingWriteType() const {
  switch (ArtType) {
    case artDocument:
    case artURL:
    case artEvent:
    case artContact:
    case artTask:
      return true;
    default:
      return false;
  }
}

bool MArticleBinderData::IsNotAutoSharingUnfiled() const {
  return ArtType == artVOX || (ArtType == artEmail && ArtReference.Get() == u"send");
}

// ---------------------------------------------------------------------------
// The binder.

MArticleBinder::MArticleBinder(const MArticleBinder& other)
    : MArticleBinderData(other), m_queryValues(std::move(other.m_queryValues)) {}

MArticleBinder& MArticleBinder::operator=(const MArticleBinder& other) {
  if (this != &other) {
    MArticleBinderData::operator=(other);
    // The member is mutable, which lets the move empty a const source. This row's former query
    // values are freed, and it ends with none if the source had none. A reference from the
    // source's GetArtQueryValuesRef now refers to the map owned here.
    m_queryValues = std::move(other.m_queryValues);
  }
  return *this;
}

MArticleBinder::~MArticleBinder() = default;

void MArticleBinder::InitLocalNew(long kind, long theme) {
  ArtType = static_cast<LONG>(QueryArtTypeToArtType(kind));
  ArtTheme = static_cast<LONG>(theme);
  SetLocaluserML();
}

void MArticleBinder::Import(const MArticleBinder& source) {
  if (ArtTheme == 0) ArtTheme = source.ArtTheme;
  ArtTitle = source.ArtTitle.Get();
  // The unread mark is not taken along, so the source needs its text read beforehand.
  ArtText = source.ArtText;
  ArtReference = source.ArtReference.Get();
  ArtType = source.ArtType == artMember ? static_cast<LONG>(artContact) : source.ArtType;
  ArtExpires = source.ArtExpires;
}

bool MArticleBinder::IsDirty(const MArticleBinder& other) const {
  // A row whose text is unread compares as empty, so both texts should be loaded.
  if (ArtTitle.Get() != other.ArtTitle.Get() || ArtText != other.ArtText ||
      ArtReference.Get() != other.ArtReference.Get())
    return true;
  if (ArtType != other.ArtType) return true;
  if (std::fabs(ArtExpires - other.ArtExpires) >= kDateEpsilon) return true;
  // This test works in one direction: an orphan compared with a normal row is not dirty for that
  // reason, so swapping the two rows can change the result.
  return other.ArtShareState == shrOrphan && ArtShareState != shrOrphan;
}

CArtQueryValues& MArticleBinder::GetArtQueryValuesRef() {
  // Creating the map also changes what GetQueryAddValueI returns for a missing column, from 0 to
  // -1.
  if (!m_queryValues) m_queryValues = std::make_unique<CArtQueryValues>();
  return *m_queryValues;
}

CString MArticleBinder::GetQueryAddValue(const CString& column) const {
  if (!m_queryValues) return CString();
  auto it = m_queryValues->find(column);
  return it == m_queryValues->end() ? CString() : it->second.second;
}

long MArticleBinder::GetQueryAddValueI(const CString& column) const {
  if (!m_queryValues) return 0;
  auto it = m_queryValues->find(column);
  // A column that really holds -1 cannot be told from a missing one.
  return it == m_queryValues->end() ? -1 : it->second.first;
}

// ---------------------------------------------------------------------------
// Relations.

const VYXBIND* MRelationBinder::GetBindMap() {
  // Built on the first call and shared by all relation rows; it holds places within a row, not
  // data.
  static const VYXBIND map[] = {KEL_BIND(0x30007, u"RelID", vbtLong, MRelationBinder, RelID),
                                KEL_BIND(0x30020, u"ArtID1", vbtLong, MRelationBinder, ArtID1),
                                KEL_BIND(0x30028, u"ArtID2", vbtLong, MRelationBinder, ArtID2),
                                KEL_BIND(0x30000, u"RelType", vbtShort, MRelationBinder, RelType),
                                KEL_BIND(0x30000, u"RelData", vbtText, MRelationBinder, RelData), KEL_BIND_END};
  return map;
}

}  // namespace QelDataMan
