#include "kelmirshare/find/QueryCodes.h"

#include <string>

#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/StringRes.h"

namespace QelDataMan {

namespace {

// Every kind but folders: what the unfiled view lists for "all".
constexpr long kAllButFolders = 129000;

// Property ids the codes ask for.
constexpr long kPropUnread = 0x20007;
constexpr long kPropLastUsed = 0x20010;
constexpr long kPropOrigTransfer = 0x10012;
constexpr long kPropReleaseHeld = 0x10024;
constexpr long kPropBrokenLink = 0x10017;
constexpr long kPropSyncProblem = 0x10019;
constexpr long kPropProblem1 = 0x1001C;
constexpr long kPropProblem2 = 0x1001D;
constexpr long kPropProblemCount = 0x1001E;

long CurrentRole(const MManager* man) { return man->GetCurrentTheme()->GetCurrentRoleID(); }

// Articles changed or to be sent in theme t: code 5 (dirty other than `ignored`).
CString SynchronizeSQL(const MManager* man, long ignored, long kinds, long themeId) {
  const long t = themeId > 0 ? themeId : man->GetCurrentThemeID();
  const CString f = QueryArtTypeThemeToSQL(man, kinds);
  return FormatStatement(77, {ignored, t, t, f, t, t, t, f, t, f});
}

// The articles changed since the theme's last synchronisation; "Empty" for a theme
// never synchronised. The date goes into the SQL as its number, which reads the same
// in every locale.
CString SyncLastSQL(const MManager* man, long top, const CString& more, long kinds) {
  const double last = man->GetCurrentTheme()->GetLastSyncDate();
  if (last <= kEmptyDateLimit) return EmptyQueryText();
  CString since;
  since.Format(u"ModSync>=%.10f", last);
  return FormatStatement(6, {top, since + more + QueryArtTypeThemeToSQL(man, kinds), u"ModSync"});
}

// The unread articles, in no order.
CString UnreadSQL(const MManager* man, long kinds) {
  return FormatStatement(16, {kPropUnread, CString(u"PropValueL=1") + QueryArtTypeThemeToSQL(man, kinds)});
}

}  // namespace

const CString& EmptyQueryText() {
  static const CString empty(u"Empty");
  return empty;
}

CString QueryCodeToSQL(const MManager* man, long code, long kinds, long themeId) {
  auto f = [&](long k) { return QueryArtTypeThemeToSQL(man, k); };
  switch (code) {
    case qcdUnfiled:
      return FormatStatement(10, {f(kinds == 0 || kinds == queryAll || kinds == queryItems ? kAllButFolders : kinds)});
    case qcdSynchronize:
      return SynchronizeSQL(man, mdMobilProps, kinds, themeId);
    case qcdSynchronizeWithMobility:
      return SynchronizeSQL(man, mdEmpty, kinds, themeId);
    case qcdSyncLast:
      return SyncLastSQL(man, 25, CString(), kinds);
    case qcdSyncLastDownload:
      return SyncLastSQL(man, 500, CString(u" AND ModUpdator<>") + sitoa(static_cast<int>(CurrentRole(man))), kinds);
    case qcdUnread:
      return UnreadSQL(man, kinds) + u" ORDER BY ModInfo.ModUpdate DESC";
    case qcdRecentlyUsed:
      return FormatStatement(17, {25L, kPropLastUsed, CString(u"(NOT PropValueD IS NULL)") + f(kinds)});
    case qcdMyShares: {
      const long role = CurrentRole(man);
      return FormatStatement(22, {role, role, f(kinds)});
    }
    case qcdBrokenLinks:
      return FormatStatement(64, {kPropBrokenLink, CString(u"PropValueL=1") + f(kinds) + u" ORDER by DocFileName desc"});
    case qcdOnHoldSyncNeed: {
      MTheme* theme = man->GetCurrentTheme();
      const bool mobility = man->GetThemeSettingL(34, 0) == 1;
      const long m = mobility ? -1 : 0;
      const long r = mobility ? -1 : theme->GetCurrentRoleID();
      return SynchronizeSQL(man, mdMobilProps, kinds, themeId) + u" UNION " + FormatStatement(13, {f(kinds)}) +
             u" UNION " +
             FormatStatement(44, {m, r, kPropOrigTransfer, kPropReleaseHeld,
                                  QueryArtTypeThemeToSQL(theme->GetThemeID(), queryDocuments)});
    }
    case qcdOpenedBusTickets:
      return FormatStatement(3, {f(queryBusinessTickets) + u" AND Len(ArtReference)>0"});
    case qcdSyncProblem:
      return FormatStatement(14, {kPropSyncProblem, CString(u"Len(PropValueS)>0") + f(kinds)});
    case qcdInactiveMembers:
      return FormatStatement(35, {f(queryMembers)});
    case qcdProblemItems:
      return FormatStatement(37, {kPropProblem1, kPropProblem2, kPropProblemCount, f(kinds)});
    case qcdActiveMembersAndContacts:
      return FormatStatement(36, {f(kinds)});
    default:
      return CString();
  }
}

CString QueryCodeCountSQL(const MManager* man, long code, long kinds, long themeId) {
  if (code == qcdUnread) return UnreadSQL(man, kinds);
  CString sql = QueryCodeToSQL(man, code, kinds, themeId);
  if (code == qcdSyncLast || code == qcdSyncLastDownload) {
    // Statement 6 sorts the changed articles only to keep its TOP n of them: as many
    // are kept in any order, so its inner ORDER BY (the statement's only one, before
    // the closing parenthesis) goes.
    std::u16string text = sql.Str();
    const size_t order = text.rfind(u" ORDER BY ");
    const size_t close = text.rfind(u')');
    if (order != std::u16string::npos && close != std::u16string::npos && close > order) {
      text.erase(order, close - order);
      sql = CString(text);
    }
  }
  return sql;
}

}  // namespace QelDataMan
