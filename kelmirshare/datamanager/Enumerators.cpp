/*
 * Holds the parts of the enumerators that need no item type: the checked link to the data manager,
 * the counting of a query's rows and an enumerator that walks an open recordset. Access to the
 * database goes through that link, which raises 12046 when no manager is set. A per-thread
 * counter, raised by scope objects, tells the filling code whether rows are read only to be shown.
 * Finding a theme's role uses the logged-in theme first and the database otherwise.
 */
#include "kelmirshare/datamanager/Enumerators.h"

#include <string>

#include "kelmirshare/datamanager/AutoPtr.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Theme.h"

namespace mySTL {

void ThrowNotInitialized() { throw Error(0, CString(u"This object is not initialized (auto_ptr).")); }

void ThrowCompareWithNumber() { throw Error(0, CString(u"Compare with a number is impossible (auto_ptr).")); }

}  // namespace mySTL

namespace QelDataMan {

namespace {
// A depth and not a flag, because scopes can nest: with two alive it is 2, and ending the inner
// one leaves 1, so the outer one still holds.
thread_local int t_rowsForShowing = 0;
}  // namespace

CRowsForShowingScope::CRowsForShowingScope() { ++t_rowsForShowing; }
CRowsForShowingScope::~CRowsForShowingScope() { --t_rowsForShowing; }
bool CRowsForShowingScope::Active() { return t_rowsForShowing > 0; }

const MDatabase* DatabaseOf(const MManager* man) {
  if (!man) ThrowDataMan(12046);
  return man->GetDatabase();
}

void ThrowEnumError(LONG code) { ThrowDataMan(code); }

CString SqlIdList(const long* ids, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(ids[i]);
  }
  return CString::FromUtf8(text);
}

long CountQueryRows(const MManager* man, const BoundSql& sql) {
  // Only a query can be counted.
  CString text = sql.sql;
  text.TrimLeft();
  // Opening brackets are passed over for the test only, since a union may start with one. The
  // statement that is counted keeps them.
  while (text.GetLength() && text[0] == u'(') {
    text = text.Mid(1);
    text.TrimLeft();
  }
  if (text.Left(6).CompareNoCase(u"SELECT") != 0) ThrowDataMan(12050);
  // The parameters go along unchanged: wrapping adds no placeholder, so their order still fits.
  BoundSql count{CString(u"SELECT Count(*) FROM (") + sql.sql + u")", sql.params};
  MRecord rec(DatabaseOf(man));
  if (!rec.ExecQuery(count)) return 0;
  return rec.GetLong(0);
}

// ---------------------------------------------------------------------------
// The data manager link.

const MManager* MPManHandler::GetPMan() const {
  CheckPManPointer();
  return m_pMan;
}

// Gives a changeable manager from a const handler, which is what lets the const Login and Logout
// below change the manager's state.
MManager* MPManHandler::GetPManNC() const {
  CheckPManPointer();
  return m_pMan;
}

void MPManHandler::CheckPManPointer() const {
  if (!m_pMan) ThrowDataMan(12046);
}

void MPManHandler::Login(long themeId, bool storeLastUsed) const { GetPManNC()->Login(themeId, storeLastUsed); }

void MPManHandler::Logout() const { GetPManNC()->Logout(false); }

void MPManHandler::OpenDefaultDbaIfNeeded() const { GetPMan()->OpenDefaultIfNeeded(); }

void MPManHandler::ReadCurrThemeData() const { GetPManNC()->ReadCurrThemeData(); }

long MPManHandler::GetCurrentThemeID() const { return GetPMan()->GetCurrentThemeID(); }

long MPManHandler::GetCurrentRoleID() const { return GetPMan()->GetCurrentTheme()->GetCurrentRoleID(); }

// ---------------------------------------------------------------------------
// The enumerator over the rows of one query.

CSQLQueryEnum::CSQLQueryEnum(const CSQLQueryEnum& other) : IEnumerator(), m_man(other.m_man), m_rec(std::move(other.m_rec)) {}

CSQLQueryEnum& CSQLQueryEnum::operator=(const CSQLQueryEnum& other) {
  if (this != &other) {
    m_man = other.m_man;
    m_rec = std::move(other.m_rec);
  }
  return *this;
}

CSQLQueryEnum::~CSQLQueryEnum() = default;

void CSQLQueryEnum::FillFromSQLQuery(const CString& sql) { FillFromSQLQuery(BoundSql{sql, {}}); }

void CSQLQueryEnum::FillFromSQLQuery(const BoundSql& sql) {
  m_rec = std::make_unique<MRecord>(DatabaseOf(m_man.GetPMan()));
  // A query without rows leaves no recordset at all: MoveNext then answers false and Reset does
  // nothing, but GetCount raises 12003 instead of giving 0.
  if (!m_rec->ExecQuery(sql)) m_rec.reset();
}

bool CSQLQueryEnum::MoveNext() { return m_rec ? m_rec->MoveNext() : false; }

void CSQLQueryEnum::Reset() {
  if (m_rec) m_rec->MoveFirst();
}

long CSQLQueryEnum::GetCount() const {
  if (!m_rec) ThrowDataMan(12003);
  return m_rec->GetCount();
}

// ---------------------------------------------------------------------------
// The current role of a theme.

long CurrentRoleOfTheme(const MManager* man, long themeId) {
  if (!man) ThrowDataMan(12046);
  if (man->IsLoggedToTheme() && man->GetCurrentThemeID() == themeId)
    return man->GetCurrentTheme()->GetCurrentRoleID();
  // Another theme's role has to be read with statement 121. An id of 0 or less, or a theme without
  // a row, gives ROLE_UNKNOWN.
  MRecord rec(man->GetDatabase());
  if (themeId > 0 && rec.ExecQuery(121, themeId)) return rec.GetLong(u"RoleID");
  return ROLE_UNKNOWN;
}

}  // namespace QelDataMan
