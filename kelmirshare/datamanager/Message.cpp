/*
 * Keeps a message's SMS recipients and its reply link as Relation rows. Recipient articles and the
 * typed numbers are rows written at once, while e-mail addresses and the final SMS list are
 * properties of the message article. CMessage::Update joins the two sides: it reads the rows back,
 * flattens them into one list and stores that with the article. A recipient changed after an
 * Update therefore reaches the stored list only with the next one.
 */
#include "kelmirshare/datamanager/Message.h"

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/Contact.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Statements.h"

namespace QelDataMan {

namespace {

using RelationRecord = MRecordImpl<MRelationBinder, entRelation, 1>;

// The first row of a statement into the record; false when there is none.
bool ReadFirst(RelationRecord& row, const BoundSql& sql) {
  // On false nothing has been bound, so Add and SetHandies fill the record with Init and Set
  // before writing it.
  if (!row.GetRecord().ExecQuery(sql)) return false;
  row.BindGet();
  return true;
}

// The message's reply link in one direction: the first row's column, or 0.
long ReplyNeighbour(const MManager* man, QueryConst statement, long id, const char16_t* column) {
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(statement, id, static_cast<long>(relReferedBy), static_cast<long>(artVOX))) return 0;
  return rec.GetLong(column);
}

// The separator goes in only between two pieces, so the list neither starts nor ends with one on
// its account.
void AppendPiece(CString& list, const CString& piece) {
  if (piece.IsEmpty()) return;
  if (!list.IsEmpty()) list += u";";
  list += piece;
}

}  // namespace

// ---------------------------------------------------------------------------
// SMS recipients.

void CMsgSMSRecips::Add(const MArticleEx& recipient) const {
  const MManager* man = GetPMan();
  RelationRecord row(man);
  if (ReadFirst(row, BindStatement(108, {m_msgId, static_cast<long>(recipient.ArtID), static_cast<long>(relSMS)})))
    return;
  row.Init();
  row.Set(m_msgId, recipient.ArtID, relSMS, CString());
  RelationRecord(man).Update(mdArticle, &row);
}

// The lookup turns the recipient's article id into the relation's own RelID, which is what Delete
// is given.
void CMsgSMSRecips::Remove(long recipientId) const {
  const MManager* man = GetPMan();
  RelationRecord row(man);
  if (!ReadFirst(row, BindStatement(108, {m_msgId, recipientId, static_cast<long>(relSMS)}))) return;
  RelationRecord(man).Delete(row.RelID, true);
}

// The field list comes from the article bind map, so a column added there reaches this query too.
void CMsgSMSRecips::GetEnumerator(MArticleEnum& result) const {
  result.Initialize(GetPMan());
  result.FillFromSQL(BindStatement(0, {MRecord::GetFields(MArticleBinderData::GetBindMap()), m_msgId,
                                       static_cast<long>(relSMS), static_cast<long>(relSMS), CString()}));
}

MArticleEnumPtr CMsgSMSRecips::GetEnumerator() const {
  MArticleEnumPtr p(new MArticleEnum(GetPMan()));
  GetEnumerator(*p);
  return p;
}

// A contact with valid number A, a contact without a mobile number and typed text "B;C" give
// "A;B;C" when the rows come in that order.
CString CMsgSMSRecips::GetFinallySMS() const {
  const MManager* man = GetPMan();
  CString list;
  for (const MRelationBinder& relation :
       RowsOf<MRelationBinder>(man, BindStatement(113, {m_msgId, static_cast<long>(relSMS)}))) {
    // ArtID2 is 0 in the row of typed numbers, as SetHandies writes it; its text skips the phone
    // check.
    if (relation.ArtID2 != 0) {
      CString mobile = MArticleEx(man, relation.ArtID2).GetValue(propContactMobile);
      // The check comes before the append because it also normalises the number in place. A number
      // that fails is left out silently.
      if (ValidatePhone(mobile, nullptr, false)) AppendPiece(list, mobile);
    } else {
      AppendPiece(list, relation.RelData);
    }
  }
  return list;
}

// ---------------------------------------------------------------------------
// The message.

CString CMessage::GetEmails() const { return GetPArt()->GetValue(propMessageEmails); }

void CMessage::SetEmails(const CString& emails) { GetPArt()->PutValue(propMessageEmails, emails); }

CString CMessage::GetHandies() const {
  RelationRecord row(GetPMan());
  if (!ReadFirst(row, BindStatement(109, {GetEntID(), static_cast<long>(relSMS)}))) return CString();
  return row.RelData;
}

// The first call adds a row with 0 as the recipient; a later call finds it and replaces its text.
// Empty numbers leave the row in place with empty text, which GetFinallySMS skips.
void CMessage::SetHandies(const CString& numbers) {
  const long id = GetEntID();
  RelationRecord row(GetPMan());
  if (!ReadFirst(row, BindStatement(109, {id, static_cast<long>(relSMS)}))) {
    row.Init();
    row.Set(id, 0, relSMS, CString());
  }
  row.RelData = numbers;
  RelationRecord(GetPMan()).Update(mdArticle, &row);
}

long CMessage::GetParentID() const { return ReplyNeighbour(GetPMan(), 175, GetEntID(), u"ArtID1"); }

long CMessage::GetChildID() const { return ReplyNeighbour(GetPMan(), 174, GetEntID(), u"ArtID2"); }

// The parent goes first in the relation and the reply second. For reply 9 to message 7,
// GetParentID on 9 reads 7 from ArtID1 and GetChildID on 7 reads 9 from ArtID2.
void CMessage::SetParentID(long parentId) {
  if (GetParentID() != 0) return;
  MArticleBase::CreateRelation(GetPMan(), parentId, GetEntID(), relReferedBy, CString());
}

void CMessage::GetSMSRecipients(CMsgSMSRecips& result) const { result.Initialize(GetPMan(), GetEntID()); }

CMsgSMSRecipsPtr CMessage::GetSMSRecipients() const {
  CMsgSMSRecipsPtr p(new CMsgSMSRecips);
  GetSMSRecipients(*p);
  return p;
}

void CMessage::Update() {
  MArticleEx* art = GetPArt();
  CMsgSMSRecips recipients;
  GetSMSRecipients(recipients);
  // The list has to be put before art->Update, or the article would be stored with the previous
  // one.
  art->PutValue(propMessageSMSList, recipients.GetFinallySMS());
  art->Update();
}

}  // namespace QelDataMan
