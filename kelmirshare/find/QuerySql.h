// The SQL vocabulary the data manager and the find engine share: the article-kind
// filter that turns a set of VyxQueryArtType bits into conditions on ArtHidden and
// ArtType (with and without the theme condition), and the quoting of text placed
// between the double quotes of a Jet literal.
#pragma once

#include "kelmirshare/datamanager/ArticleDefs.h"
#include "platform/text/CString.h"

namespace QelDataMan {

class MManager;

// Article kinds and hidden states asked for by a query (a bit set).
enum VyxQueryArtType : long {
  queryDefault = 0,
  queryAll = 1,
  queryItems = 2,
  queryComments = 0x8,
  queryFolders = 0x10,
  queryDocuments = 0x20,
  queryTasks = 0x40,
  queryEvents = 0x80,
  queryContacts = 0x100,
  queryUrls = 0x200,
  queryEmails = 0x400,
  queryVOX = 0x1000,
  queryMembers = 0x2000,
  queryBusinessCases = 0x4000,
  queryBusinessTickets = 0x8000,
  queryThemeShortCuts = 0x10000,
  queryAllTypes = 0x1F7F8,
  // Hidden states asked for.
  queryHidden = 0x100000,
  queryDeleted = 0x200000,
  queryVersions = 0x400000,
  queryExpired = 0x800000,
  queryDownloading = 0x1000000,
  queryAllHidden = 0xF00000,
  // Relation kinds.
  queryRelParentOf = 0x10000000,
  queryRelReferedBy = 0x20000000,
};

// The article type one kind bit selects; any other value gives artUndefined.
VyxArticleType QueryArtTypeToArtType(long kind);

// The conditions a WHERE clause over Article gets for a set of kinds:
// " AND ArtHidden NOT IN (...) " with the hidden states not asked for (4 always),
// then " AND ArtType in (...) " for the kind bits set, unless the kinds are 0 or
// queryAll.
CString QueryArtTypeToSQL(long kinds);
// The same followed by " AND ArtTheme=" and the current theme's id when the data
// manager has a current theme.
CString QueryArtTypeThemeToSQL(const MManager* man, long kinds);
// The same for the given theme.
CString QueryArtTypeThemeToSQL(long themeId, long kinds);

// The text fit to stand between double quotes in a Jet literal: each " becomes
// " + chr(34) + " (the literal is closed, chr(34) concatenated, the literal
// reopened). Single quotes stay.
CString EscapeSQLQuotes(const char16_t* text);
CString EscapeSQLQuotes(const CString& text);

}  // namespace QelDataMan
