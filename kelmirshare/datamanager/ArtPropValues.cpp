/*
 * Keeps the property values of one article in memory as a map from property id to value, and moves
 * them between the database, other sets and XML. A load gives each value a snapshot of its stored
 * columns; later setters compare, store and raise a change mark. Update writes only the marked
 * values, merging each with the row stored by then, and returns the synchronisation groups it
 * touched. The XML reader goes through the PutValue calls, so what it changes is written by the
 * next Update as well.
 */
#include "kelmirshare/datamanager/ArtPropValues.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "kelmirshare/foundation/XMLWrite.h"
#include "kelmirshare/interchange/VCard.h"
#include "kelmirshare/services/PropDef.h"

namespace QelDataMan {

namespace {

// The group of an id as the XML form selects it.
long XmlGroupOf(long propId) { return propId >> 16; }

}  // namespace

// The id is compared as unsigned, so a negative 32-bit id becomes a large number and ends at
// mdEmpty instead of passing as a global one. For example, 75 is global, 0x20007 shifts down to 2
// and is mobility, and 0x10013 matches no test and stays local.
long GetPropSyncGroup(long propId) {
  const uint32_t id = static_cast<uint32_t>(propId);
  if (id < 0x10000) return mdGlobalProps;
  if ((id >> 16) == 2) return mdMobilProps;
  if (id == static_cast<uint32_t>(propOrigTransfer)) return mdOrigTransfer;
  return mdEmpty;
}

// ---------------------------------------------------------------------------
// One value.

static_assert(std::is_standard_layout_v<MArtPropValueBinder>, "the bind map takes offsetof of its columns");

const VYXBIND* MArtPropValueBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"ArtID", vbtLong, MArtPropValueBinder, ArtID),
                                KEL_BIND(0x30001, u"PropID", vbtLong, MArtPropValueBinder, PropID),
                                KEL_BIND(0x30000, u"PropValueS", vbtMemo, MArtPropValueBinder, PropValueS),
                                KEL_BIND(0x30000, u"PropValueL", vbtLong, MArtPropValueBinder, PropValueL),
                                KEL_BIND(0x30000, u"PropValueD", vbtDate, MArtPropValueBinder, PropValueD),
                                KEL_BIND_END};
  return map;
}

void MArtPropValueBinder::SetValue(long value) {
  if (m_new || value != PropValueL) {
    PropValueL = static_cast<LONG>(value);
    m_changed = true;
  } else if (ArtID == 0 && value != 0) {
    // An equal value still has to be written here: without an article id no row holds it yet.
    m_changed = true;
  }
}

void MArtPropValueBinder::SetValue(double value) {
  // Differences below kDateEpsilon count as the same date, so rounding does not cause a write:
  // 45000.5 followed by 45000.500000001 keeps the old value and sets no mark.
  if (m_new || std::fabs(PropValueD - value) >= kDateEpsilon) {
    PropValueD = value;
    m_changed = true;
  } else if (ArtID == 0 && std::fabs(value) >= kDateEpsilon) {
    m_changed = true;
  }
}

void MArtPropValueBinder::SetValue(const CString& text) {
  if (m_new || text != PropValueS) {
    PropValueS = text;
    m_changed = true;
  } else if (ArtID == 0) {
    // Unlike the two numeric setters, this one has no exception for the empty value.
    m_changed = true;
  }
}

// Each call judges its own column. Importing equal values into one read from the database leaves
// it unmarked, while a new value takes all three, empty ones included.
void MArtPropValueBinder::Import(const MArtPropValueBinder& other) {
  SetValue(other.PropValueS);
  SetValue(static_cast<long>(other.PropValueL));
  SetValue(other.PropValueD);
}

void MArtPropValueBinder::KeepAsStored() {
  m_stored.s = PropValueS;
  m_stored.l = PropValueL;
  m_stored.d = PropValueD;
  m_stored.known = true;
}

// A three-way comparison per column, with the snapshot as the common base. If the long was read as
// 1, is 5 here, and the row now has a different text, the result is long 5 with the row's text. If
// the row's long became 7 instead, both sides changed it and the merge is refused, even if both
// had set the same number. Without a snapshot there is no base, and this value's columns stand as
// they are.
bool MArtPropValueBinder::MergeStored(const MArtPropValueBinder& stored) {
  if (!m_stored.known) return true;
  // Values read the same way compare exactly.
  const bool mineS = PropValueS != m_stored.s, mineL = PropValueL != m_stored.l, mineD = PropValueD != m_stored.d;
  const bool theirS = stored.PropValueS != m_stored.s, theirL = stored.PropValueL != m_stored.l,
             theirD = stored.PropValueD != m_stored.d;
  if ((mineS && theirS) || (mineL && theirL) || (mineD && theirD)) return false;
  if (!mineS) PropValueS = stored.PropValueS;
  if (!mineL) PropValueL = stored.PropValueL;
  if (!mineD) PropValueD = stored.PropValueD;
  return true;
}

bool MArtPropValueBinder::IsValid(ArtPropType type, bool zeroAllowed) const {
  switch (type) {
    case aptText:
      return !PropValueS.IsEmpty();
    case aptLong:
      return PropValueL > 0 || (zeroAllowed && PropValueL == 0);
    case aptDate:
      // Tested first because -1 lies below kDateEpsilon and would otherwise pass as a zero date
      // when zeroAllowed is set.
      if (std::fabs(PropValueD + 1.0) < kDateEpsilon) return false;
      return IsValidDate(PropValueD) || (zeroAllowed && PropValueD < kDateEpsilon);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The set.

namespace {

// The value of the recordset's current row, as stored: not new, not changed.
MArtPropValueBinder ValueAsRead(const MRecord& rec) {
  MArtPropValueBinder value;
  rec.BindGet(value.GetBindData(), MArtPropValueBinder::GetBindMap());
  value.m_changed = false;
  value.m_new = false;
  // Must follow BindGet: the snapshot taken here is the base MergeStored compares with when the
  // value is written back.
  value.KeepAsStored();
  return value;
}

}  // namespace

CVyxArtPropValues::CVyxArtPropValues(const MManager* man, long articleId) : MPManHandler(man), m_articleID(articleId) {
  if (articleId != 0) Read();
}

CVyxArtPropValues::~CVyxArtPropValues() = default;

void CVyxArtPropValues::SetArticleID(long articleId, bool read) {
  // The bound id returns at once, so this call cannot be used to reload the set.
  if (articleId == m_articleID) return;
  m_articleID = articleId;
  // Without a read the values in memory stay and from now on count as those of the new article.
  if (read) Read();
}

void CVyxArtPropValues::Read() {
  // Changes not yet written are dropped, and an article without rows leaves the set empty.
  m_values.clear();
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.ExecQuery(47, m_articleID)) return;
  // The query already stands on its first row, so the row is taken before MoveNext is called.
  do {
    const MArtPropValueBinder value = ValueAsRead(rec);
    m_values[value.PropID] = value;
  } while (rec.MoveNext());
}

std::map<long, CVyxArtPropValues> CVyxArtPropValues::ReadMany(const MManager* man, const std::vector<long>& ids) {
  std::map<long, CVyxArtPropValues> out;
  // The sets are made before any query, so an id without rows still gets one, and a repeated id
  // falls on the same entry. The id is assigned directly because the constructor that takes it
  // would run one query per article.
  for (long id : ids) out.try_emplace(id, man).first->second.m_articleID = id;
  std::vector<long> distinct;
  for (const auto& entry : out) distinct.push_back(entry.first);
  // The ids are bound, a block at a time.
  ForIdBlocks(distinct, u"SELECT * FROM ArtPropertyValue WHERE ArtID IN", u"",
              [&](const BoundSql& sql, const std::vector<long>&) {
                // Each row is read once, into its owner's values: no recordset keeps them as well.
                MRecord rec(DatabaseOf(man));
                // Leaves only the lambda: a block without rows does not stop the blocks after it.
                if (!rec.ExecQueryForward(sql)) return;
                do {
                  MArtPropValueBinder value = ValueAsRead(rec);
                  auto owner = out.find(value.ArtID);
                  if (owner != out.end()) owner->second.m_values[value.PropID] = std::move(value);
                } while (rec.MoveNext());
              });
  return out;
}

const MArtPropValueBinder* CVyxArtPropValues::Find(long propId) const {
  // Looks up without operator[], which would insert an empty value for an absent id. The pointer
  // holds until the entry is removed, as Read does when it clears the map.
  auto it = m_values.find(propId);
  return it == m_values.end() ? nullptr : &it->second;
}

CString CVyxArtPropValues::GetValueS(long propId) const {
  const MArtPropValueBinder* v = Find(propId);
  return v ? v->GetValueS() : CString();
}

long CVyxArtPropValues::GetValueL(long propId, long def) const {
  const MArtPropValueBinder* v = Find(propId);
  // The default stands for an absent property only. One that was given just a text returns its
  // long column, 0, and not def.
  return v ? v->GetValueL() : def;
}

double CVyxArtPropValues::GetValueD(long propId, double def) const {
  const MArtPropValueBinder* v = Find(propId);
  return v ? v->GetValueD() : def;
}

bool CVyxArtPropValues::GetValueB(long propId, bool def) const {
  const MArtPropValueBinder* v = Find(propId);
  return v ? v->GetValueB() : def;
}

bool CVyxArtPropValues::HasChanges() const {
  return std::any_of(m_values.begin(), m_values.end(), [](const auto& entry) { return entry.second.IsChanged(); });
}

bool CVyxArtPropValues::IsChanged(long propId) const {
  const MArtPropValueBinder* v = Find(propId);
  return v && v->IsChanged();
}

MArtPropValueBinder& CVyxArtPropValues::AddItem(long propId) {
  // Replaces whatever the id had, so callers look for an existing value first. The reference stays
  // good while others are added, since map entries do not move.
  MArtPropValueBinder& v = m_values[propId] = MArtPropValueBinder();
  v.InitItem(propId);
  return v;
}

void CVyxArtPropValues::PutValue(long propId, const CString& text) {
  // An empty text clears a present value but creates none, so absent and empty texts read alike
  // through GetValueS.
  auto it = m_values.find(propId);
  if (it != m_values.end())
    it->second.SetValue(text);
  else if (!text.IsEmpty())
    AddItem(propId).SetValue(text);
}

void CVyxArtPropValues::PutValue(long propId, long value) {
  auto it = m_values.find(propId);
  (it != m_values.end() ? it->second : AddItem(propId)).SetValue(value);
}

void CVyxArtPropValues::PutValue(long propId, double value) {
  auto it = m_values.find(propId);
  (it != m_values.end() ? it->second : AddItem(propId)).SetValue(value);
}

void CVyxArtPropValues::NoteStored(long propId) {
  // Only the snapshot moves; the change mark stays. A value still marked then shows no change of
  // its own in MergeStored, and Update takes over the row's columns.
  auto it = m_values.find(propId);
  if (it != m_values.end()) it->second.KeepAsStored();
}

long CVyxArtPropValues::Update(long articleId, apUpdateChanges* changes) {
  // A set bound to no article may be written to any id.
  if (m_articleID != 0 && articleId != m_articleID) ThrowDataMan(12019);
  if (changes) *changes = apucNone;
  long dirty = mdEmpty;
  MRecord rec(DatabaseOf(GetPMan()));
  for (auto& [propId, value] : m_values) {
    if (!value.IsChanged()) continue;
    if (rec.ExecQuery(48, articleId, propId)) {
      // Another process may have stored the value since it was read here.
      MArtPropValueBinder stored;
      rec.BindGet(stored.GetBindData(), MArtPropValueBinder::GetBindMap());
      // Has to come before BindPut, which is given the whole bind map: columns not changed here
      // must first take the row's newer contents, or they would be overwritten with old ones.
      if (!value.MergeStored(stored)) ThrowDataChanged();
      rec.Edit();
    } else {
      rec.AddNew();
    }
    // The key columns are set before BindPut so that an added row carries them.
    value.ArtID = static_cast<LONG>(articleId);
    value.PropID = static_cast<LONG>(propId);
    rec.BindPut(value.GetBindData(), MArtPropValueBinder::GetBindMap());
    rec.Update();
    value.ClearChanged();
    // What was just written becomes the new base, so a second Update does not mistake this write
    // for another writer's change.
    value.KeepAsStored();
    if (propId == propUnread && changes) *changes = apucUnread;
    // The bits add up over the loop: writing 75 and 0x20007 returns mdGlobalProps and mdMobilProps
    // together.
    dirty |= GetPropSyncGroup(propId);
  }
  return dirty;
}

void CVyxArtPropValues::ChangeOwner(const MManager* man, long articleId) {
  Initialize(man);
  m_articleID = articleId;
  for (auto& [propId, value] : m_values) {
    value.ArtID = static_cast<LONG>(articleId);
    value.SetChanged();
    // The snapshot describes the former article's row. If it were kept, differences from the new
    // article's row would look like another writer's changes and be merged in or refused.
    value.ForgetAsStored();
  }
}

void CVyxArtPropValues::Import(const CVyxArtPropValues& other, long group) {
  for (const auto& [propId, value] : other.m_values) {
    // Group 2, for example, lets through 0x20007, as 0x20007 >> 16 is 2. Values that only this set
    // has are left alone.
    if (group != -1 && XmlGroupOf(propId) != group) continue;
    if (propId == propReminder || propId == propReminderPeriod) continue;
    auto it = m_values.find(propId);
    (it != m_values.end() ? it->second : AddItem(propId)).Import(value);
  }
}

// ---------------------------------------------------------------------------
// XML.

CString CVyxArtPropValues::GetXMLArtPropValuesPropProcess(const CString& text, long propId,
                                                          apGetXMLArtPropValuesType kind) const {
  if (kind == apxFullText && propId == propContactVCard) return vCard::PrepareVCardForZD(text.GetString());
  return text;
}

void CVyxArtPropValues::GetXMLArtPropValues(XMLWrite::CXMLWrite& writer, apGetXMLArtPropValuesType kind,
                                            long group) const {
  if (m_values.empty()) return;
  writer.OpenTag(u"Properties");
  for (const auto& [propId, value] : m_values) {
    // The filter works per value, so a set with values but none in the group still writes an empty
    // Properties element.
    if (group != -1 && XmlGroupOf(propId) != group) continue;
    XMLAttrMap attributes;
    XMLWrite::SetAttribute(attributes, u"id", static_cast<int>(propId));
    writer.OpenTag(u"Property", attributes);
    const LONG number = static_cast<LONG>(value.GetValueL());
    const double date = value.GetValueD();
    auto writeDate = [&] { writer.WriteElement(u"Date", CDateTimeISO::ToUTC(date).GetString()); };
    // A declared type picks its one element whatever the column holds, so a long of 0 is written
    // too.
    switch (PropDef::GetType(static_cast<unsigned>(propId))) {
      case PropDef::tpLong:
        writer.WriteElement(u"Long", number);
        break;
      case PropDef::tpString:
        writer.WriteElement(u"String", GetXMLArtPropValuesPropProcess(value.GetValueS(), propId, kind).GetString());
        break;
      case PropDef::tpDate:
        writeDate();
        break;
      default:
        // No declared type: the columns that hold something.
        if (!value.GetValueS().IsEmpty()) {
          writer.WriteElement(u"String", value.GetValueS().GetString());
        } else if (IsValidDate(date)) {
          // Both are written, as nothing tells which column counts; the reader accepts them side
          // by side.
          writeDate();
          writer.WriteElement(u"Long", number);
        } else if (date < kDateEpsilon && std::fabs(date + 1.0) >= kDateEpsilon) {
          // The date is near 0 or negative here, but not -1. A long of 5 is then written alone,
          // while a long of 0 is preceded by the date.
          if (number <= 0) writeDate();
          writer.WriteElement(u"Long", number);
        } else if (number > 0) {
          // Reached when the date is -1, for example; with a long of 0 or less the Property
          // element then stays empty.
          writer.WriteElement(u"Long", number);
        }
        break;
    }
    writer.CloseTag(u"Property");
  }
  writer.CloseTag(u"Properties");
}

void CVyxArtPropValues::ReadXMLArtPropValues(const XMLParse::XMLNode& properties, long syncGroups) {
  for (const XMLParse::XMLNode& property : properties.children) {
    if (property.name != u"Property") continue;
    auto idText = property.attributes.find(u"id");
    const long propId = idText == property.attributes.end() ? 0 : MManager::TextToLong(CString(idText->second));
    // Only the groups being synchronised; a value local to this database (a folder
    // to monitor, a document link) is never set from outside.
    if ((GetPropSyncGroup(propId) & syncGroups) == 0) continue;
    // The three checks are independent because one property may carry several elements. The first
    // PutValue adds the value if needed and the later ones fill further columns of it. Properties
    // missing from the XML keep their values.
    if (property.hasChild(u"String")) PutValue(propId, CString(property.getChild(u"String").value));
    if (property.hasChild(u"Long")) {
      LONG number = 0;
      property.getChild(u"Long") >> number;
      PutValue(propId, static_cast<long>(number));
    }
    // Turns the UTC time back into local time, the reverse of what the writer does.
    if (property.hasChild(u"Date")) PutValue(propId, CDateTimeISO::ToLocal(property.getChild(u"Date").value.c_str()));
  }
}

}  // namespace QelDataMan
