/*
 * Keeps the rows of table InstantMember, one per account id, and answers questions about an
 * account: its role in a theme, its themes and its Skype name. The collection hands out members
 * bound to its own data manager; a member needs that binding before its queries run, because each
 * opens its record on that manager's database. Overloads that return a holder create the object
 * and let the filling overload do the work.
 */
#include "kelmirshare/datamanager/InstantMember.h"

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/VCard.h"

namespace QelDataMan {

// The map is a function static, so each call returns the same address; MDatabase compares that
// address when it looks up row images and column lists.
const VYXBIND* MInstantMemberBinder::GetBindMap() {
  static const VYXBIND map[] = {KEL_BIND(0x30001, u"AccountID", vbtLong, MInstantMemberBinder, AccountID),
                                KEL_BIND(0x30000, u"Name", vbtText, MInstantMemberBinder, Name), KEL_BIND_END};
  return map;
}

// ---------------------------------------------------------------------------
// The member.

void MInstantMemberEx::Update() {
  if (AccountID <= 0) return;
  MRecord rec(DatabaseOf(GetPMan()));
  // The query decides between the two ways to store: a row found is edited through the bind map,
  // otherwise statement 183 adds one.
  if (rec.ExecQuery(182, static_cast<long>(AccountID))) {
    rec.Edit();
    rec.BindPut(GetBindData(), GetBindMap());
    rec.Update();
    return;
  }
  // The name is a bound value of the literal, so it is stored exactly as given.
  rec.ExecuteStat(183, static_cast<long>(AccountID), Name);
}

long MInstantMemberEx::GetRoleID(long themeId) const {
  MRecord rec(DatabaseOf(GetPMan()));
  return rec.ExecQuery(186, static_cast<long>(AccountID), themeId) ? rec.GetLong(u"RoleID") : 0;
}

// Themes and member cards are both looked up with this one normalised form, so the two queries
// match servers alike.
CString MInstantMemberEx::ComparableDefaultServer() const {
  CString server = GetPMan()->GetDefServerStr();
  MakeComparableQelServer(server);
  return server;
}

void MInstantMemberEx::GetThemes(MThemeEnum& themes) const {
  themes.Initialize(GetPMan());
  // Without a default server no theme lies on it (local themes have no server
  // address, and an empty address must not match them).
  const CString server = ComparableDefaultServer();
  if (server.IsEmpty()) return;
  themes.FillFromSQL(BindStatement(185, {static_cast<long>(AccountID), server}));
}

MThemeEnumPtr MInstantMemberEx::GetThemes() const {
  MThemeEnumPtr p;
  p.Renew();
  GetThemes(*p.CheckInitialized());
  return p;
}

CString MInstantMemberEx::GetSkype() const {
  const CString server = ComparableDefaultServer();
  if (server.IsEmpty()) return CString();
  MRecord rec(DatabaseOf(GetPMan()));
  if (!rec.ExecQuery(184, static_cast<long>(AccountID), server)) return CString();
  vCard::CVcard card;
  // ExecQuery has already placed the record on the first row, so the body runs before MoveNext;
  // testing MoveNext first would skip that card.
  do {
    card.ParseVal(rec.GetString(u"VCard"));
    CString skype = card.IM(vCard::imSkype);
    if (!skype.IsEmpty()) return skype;
  } while (rec.MoveNext());
  return CString();
}

// ---------------------------------------------------------------------------
// The collection.

void MInstMemberCol::New(MInstantMemberEx& member) const { member = MInstantMemberEx(GetPMan()); }

MInstantMemberExPtr MInstMemberCol::New() const {
  MInstantMemberExPtr p;
  p.Renew();
  New(*p.CheckInitialized());
  return p;
}

bool MInstMemberCol::Read(long accountId, MInstantMemberEx& member) const {
  member.MPManHandler::Initialize(GetPMan());
  MInstantMemberRecord record(GetPMan());
  // An id below 1 ends the test before any query runs. The binding above is made in either case,
  // so the member stays usable after a failed read.
  if (accountId < 1 || !record.Read(accountId, &member)) {
    member.AccountID = 0;
    return false;
  }
  return true;
}

MInstantMemberExPtr MInstMemberCol::Read(long accountId) const {
  MInstantMemberExPtr p(new MInstantMemberEx(GetPMan()));
  // Freeing the holder turns the failed read into an empty result instead of a member with account
  // 0.
  if (!Read(accountId, *p)) p.Free();
  return p;
}

void MInstMemberCol::Remove(long accountId) const {
  CString sql;
  // The cast matches the argument to %d, which takes an int; a plain number needs no quoting in
  // the statement.
  sql.Format(u"DELETE FROM InstantMember WHERE AccountID=%d", static_cast<int>(accountId));
  MRecord(DatabaseOf(GetPMan())).Execute(sql);
}

void MInstMemberCol::GetEnumerator(MInstMemberEnum& members) const {
  members.Initialize(GetPMan());
  members.FillFromSQL(GetStatement(181));
}

MInstMemberEnumPtr MInstMemberCol::GetEnumerator() const {
  MInstMemberEnumPtr p;
  p.Renew();
  GetEnumerator(*p.CheckInitialized());
  return p;
}

}  // namespace QelDataMan
