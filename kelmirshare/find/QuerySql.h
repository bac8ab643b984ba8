// The SQL vocabulary the data manager and the find engine share: the article-kind
// filter that turns a set of VyxQueryArtType bits into conditions on ArtHidden and
// ArtType (with and without the theme condition), and the quoting of text placed
// between the double quotes of a Jet literal.
#pragma once

#include "kelmirshare/datamanager/ArticleDefs.h"
#include "platform/text/CString.h"
#include "vyxman/VyxManagerEnums.h"

namespace QelDataMan {

class MManager;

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
