/*
 * Builds the conditions on hidden state, article type and theme that callers append to a WHERE
 * clause, and maps single kind bits to article types. The theme variants extend the plain kind
 * filter, so the rules on hidden states live in one place. Each fragment starts with " AND", so it
 * has to follow an existing condition.
 */
#include "kelmirshare/find/QuerySql.h"

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/dao/JetEscape.h"

namespace QelDataMan {

VyxArticleType QueryArtTypeToArtType(long kind) {
  switch (kind) {
    case queryComments: return artComment;
    case queryFolders: return artFolder;
    case queryDocuments: return artDocument;
    case queryTasks: return artTask;
    case queryEvents: return artEvent;
    case queryContacts: return artContact;
    case queryUrls: return artURL;
    case queryEmails: return artEmail;
    case queryVOX: return artVOX;
    case queryMembers: return artMember;
    case queryBusinessCases: return artBusinessCase;
    case queryBusinessTickets: return artBusinessTicket;
    case queryThemeShortCuts: return artThemeShortcut;
    default: return artUndefined;
  }
}

CString QueryArtTypeToSQL(long kinds) {
  // The hidden states to leave out: 4 (deleted for lack of permission) always, the
  // others unless asked for.
  CComaSepStr hidden(CString(u", "), true);
  hidden.Add(u"4");
  if (!(kinds & queryHidden)) hidden.Add(u"1");
  if (!(kinds & queryDeleted)) hidden.Add(u"2");
  if (!(kinds & queryVersions)) hidden.Add(u"3");
  if (!(kinds & queryExpired)) hidden.Add(u"5");
  if (!(kinds & queryDownloading)) hidden.Add(u"7");
  // The kind part keeps every bit but the hidden states 0x100000-0x800000 (so the
  // downloading bit stays in it). Only hidden states asked for: the visible
  // articles drop out.
  const long kindPart = kinds & ~static_cast<long>(queryAllHidden);
  // State 0 is the visible articles. With queryDeleted alone the excluded states are 4, 1, 3, 5, 7
  // and 0, which leaves just state 2. The test for nonzero kinds keeps visible articles in the
  // list when no kind was given at all.
  if (kinds != 0 && kindPart == 0) hidden.Add(u"0");

  CString sql = CString(u" AND ArtHidden NOT IN (") + static_cast<const CString&>(hidden) + u") ";
  if (kindPart != queryDefault && kindPart != queryAll) {
    CComaSepStr types(CString(u", "), true);
    // Walks every power of two between the two ends; a kind bit outside that range adds no type.
    for (long bit = queryComments; bit <= queryThemeShortCuts; bit <<= 1)
      if (kindPart & bit) types.Add(sitoa(static_cast<int>(QueryArtTypeToArtType(bit))));
    const CString& list = types;
    // An empty list would give "in ()", which is not valid SQL.
    if (!list.IsEmpty()) sql += CString(u" AND ArtType in (") + list + u") ";
  }
  return sql;
}

CString QueryArtTypeThemeToSQL(const MManager* man, long kinds) {
  CString sql = QueryArtTypeToSQL(kinds);
  // Without a manager or a current theme the condition is left out, and articles of all themes
  // match.
  if (man && man->IsLoggedToTheme()) sql += CString(u" AND ArtTheme=") + sitoa(static_cast<int>(man->GetCurrentThemeID()));
  return sql;
}

CString QueryArtTypeThemeToSQL(long themeId, long kinds) {
  return QueryArtTypeToSQL(kinds) + u" AND ArtTheme=" + sitoa(static_cast<int>(themeId));
}

CString EscapeSQLQuotes(const char16_t* text) { return kel::dao::EscapeDoubleQuoted(CString(text ? text : u"")); }

CString EscapeSQLQuotes(const CString& text) { return kel::dao::EscapeDoubleQuoted(text); }

}  // namespace QelDataMan
