/*
 * Loads the relation row between two articles, splits its RelData into four numbers and a text,
 * and writes both back in the same form. Setters change only memory; the row is saved by Update,
 * from the copy kept in m_relation.
 */
#include "kelmirshare/datamanager/RelRect.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/RecordImpl.h"

namespace QelDataMan {

namespace {
using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;
}

CRect::CRect(const MManager* man, long artId1, long artId2) : MPManHandler(man) { Initialize(artId1, artId2); }

void CRect::Initialize(const MManager* man, long artId1, long artId2) {
  MPManHandler::Initialize(man);
  Initialize(artId1, artId2);
}

void CRect::Initialize(long artId1, long artId2) {
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.ExecQuery(111, artId1, artId2)) ThrowDataMan(12009);
  rec.BindGet(m_relation.GetBindData(), MRelationBinder::GetBindMap());

  const CString& data = m_relation.RelData;
  const int semicolon = data.Find(u';');
  // Only the first semicolon splits, so the text may contain more of them.
  if (semicolon >= 0) m_value = data.Mid(semicolon + 1);

  // As many of the four numbers as the text starts with; the others stay.
  int numbers[4] = {static_cast<int>(m_left), static_cast<int>(m_top), static_cast<int>(m_right),
                    static_cast<int>(m_bottom)};
  const std::string text = data.ToUtf8();
  // With a fresh rectangle, "5,6;x" gives left 5 and top 6, while right and bottom stay -1.
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  m_left = numbers[0];
  m_top = numbers[1];
  m_right = numbers[2];
  m_bottom = numbers[3];
}

void CRect::GetPosition(kel::ui::Rect& rect) const {
  rect.left = static_cast<int>(m_left);
  rect.top = static_cast<int>(m_top);
  rect.right = static_cast<int>(m_right);
  rect.bottom = static_cast<int>(m_bottom);
}

void CRect::SetPosition(long left, long top, long right, long bottom) {
  if (m_left == left && m_top == top && m_right == right && m_bottom == bottom) return;
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
  m_changed = true;
}

long CRect::GetValueL() const { return std::strtol(m_value.ToUtf8().c_str(), nullptr, 10); }

void CRect::SetValue(const CString& value) {
  if (m_value == value) return;
  m_value = value;
  m_changed = true;
}

// Compared as text: setting 7 over a stored "7" is no change.
void CRect::SetValue(long value) {
  CString text;
  text.Format(u"%d", static_cast<int>(value));
  SetValue(text);
}

// For 10, 20, 110, 70 and the value "abc" this gives "10,20,110,70;abc"; an empty value leaves out
// the semicolon too.
CString CRect::GetRelData() const {
  CString data;
  data.Format(u"%d,%d,%d,%d", static_cast<int>(m_left), static_cast<int>(m_top), static_cast<int>(m_right),
              static_cast<int>(m_bottom));
  if (!m_value.IsEmpty()) data += CString(u";") + m_value;
  return data;
}

void CRect::Update() {
  // Tested before the article check, so an unchanged rectangle without a relation returns quietly
  // instead of throwing.
  if (!m_changed) return;
  if (m_relation.ArtID1 <= 0) ThrowDataMan(12009);
  m_relation.RelData = GetRelData();
  // The record template adds a row only for key 0, so a negative id must become 0 first.
  if (m_relation.RelID < 0) m_relation.RelID = 0;
  RelationRecord record(GetPMan());
  record.Update(mdArticle, &m_relation);
}

}  // namespace QelDataMan
