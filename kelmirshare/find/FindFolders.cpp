// The query engine's folder filters ("WithinFolder" with its sub-folders, the filed
// and unfiled markers, "WithinFolderName", "LinkFolderID") and the theme scope by
// GUID ("WithinThemeGUID").
#include <algorithm>
#include <set>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/Enumerators.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/GuidBase64.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/XMLParse.h"

namespace QelDataMan {

using XMLParse::XMLNode;

namespace {

// The two markers travel in m_folderGUIDs among the folder GUIDs. They stay unquoted, so they
// cannot be equal to a quoted GUID.
const char16_t kFiled[] = u"WithinFolderFiled";
const char16_t kUnfiled[] = u"WithinFolderUnFiled";

// Removes the first occurrence; whether there was one.
bool TakeMarker(std::vector<CString>& list, const char16_t* marker) {
  auto it = std::find(list.begin(), list.end(), CString(marker));
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// Collects the values for the AddResultSQL steps below. Markers are kept word for word because
// TakeMarker finds them by comparison; other "WithinFolder" texts become quoted GUIDs, ready for
// an IN list.
bool CFindXML::WithiFolderFilter(const XMLNode& node) {
  const CString text(node.value);
  if (node.name == u"WithinFolder") {
    if (text == CString(kFiled) || text == CString(kUnfiled))
      m_folderGUIDs.push_back(text);
    else
      m_folderGUIDs.push_back(QuotedGuid(Base64ToGuidString(text)));
    return true;
  }
  if (node.name == u"WithinFolderName") {
    // Quotes inside the name are escaped before the outer ones are added, so that a name
    // containing a quote stays one literal.
    m_folderNames.push_back(CString(u"\"") + EscapeSQLQuotes(text) + u"\"");
    return true;
  }
  if (node.name == u"LinkFolderID") {
    m_folderIDs.push_back(ReadNumber(node));
    return true;
  }
  return false;
}

bool CFindXML::WithinTheme(const XMLNode& node) {
  if (node.name != u"WithinThemeGUID") return false;
  // Kept without quotes, unlike the folder GUIDs, because ThemeIdsOfScope takes the same list.
  // AddResultSQLWithinThemes adds the quotes for its own SQL.
  m_themeGUIDs.push_back(Base64ToGuidString(CString(node.value)));
  return true;
}

// Runs before the folder walk, to take the markers out of a list that is otherwise used as GUIDs.
// In the filed condition an article of type 11 counts through a relation of type 3 in which it is
// ArtID1, and any article through a relation of type 1 or 2 in which it is ArtID2.
void CFindXML::AddResultSQLWithinFoldersGUIDsUnFiled() {
  if (TakeMarker(m_folderGUIDs, kFiled))
    m_where.AddCondition(
        u"(ArtType=11 AND EXISTS(SELECT RelID FROM Relation AS RL WHERE RL.ArtID1=Article.ArtID AND RL.RelType=3)) OR "
        u"EXISTS(SELECT RelID FROM Relation AS RL WHERE RL.ArtID2=Article.ArtID AND RL.RelType IN (1,2))");
  if (TakeMarker(m_folderGUIDs, kUnfiled))
    m_where.AddCondition(
        u"(ArtType=11 AND NOT EXISTS(SELECT RelID FROM Relation AS RL WHERE RL.ArtID1=Article.ArtID AND RL.RelType=3)) "
        u"OR NOT EXISTS(SELECT RelID FROM Relation AS RL WHERE RL.ArtID2=Article.ArtID AND RL.RelType IN (1,2))");
}

void CFindXML::AddResultSQLWithinFoldersGUIDs() {
  if (m_folderGUIDs.empty()) return;
  AddResultSQLWithinFoldersGUIDsUnFiled();
  // If only markers were given, nothing is left to search for, and an empty IN list would not be
  // valid SQL.
  if (m_folderGUIDs.empty()) return;
  // The sub-folders, level by level; a folder met again is not asked again, so
  // folders that contain each other end the walk.
  std::set<CString> known(m_folderGUIDs.begin(), m_folderGUIDs.end());
  // pass holds only the folders found in the previous round, while m_folderGUIDs grows into the
  // full list for the condition. If F holds G and G holds F, round one adds G, round two meets F
  // again and leaves next empty, which ends the loop.
  std::vector<CString> pass = m_folderGUIDs;
  MRecord rec(DatabaseOf(GetPMan()));
  while (!pass.empty()) {
    std::vector<CString> next;
    if (rec.ExecQuery(FormatStatement(43, {CComaSepStr::CVStringsToComaSep(pass)}))) {
      do {
        const CString guid = QuotedGuid(rec.GetGUIDString(u"GUID"));
        if (known.insert(guid).second) {
          m_folderGUIDs.push_back(guid);
          next.push_back(guid);
        }
      } while (rec.MoveNext());
    }
    pass.swap(next);
  }
  // The folder is recognised by its GUID in ModInfo, and the last test accepts only a folder
  // record that belongs to the article's own theme.
  m_where.AddCondition(
      CString(u"EXISTS(SELECT RelID FROM Relation as RL INNER JOIN ModInfo as MIRA ON RL.ArtID1=MIRA.ModEntID WHERE "
              u"RL.ArtID2=Article.ArtID AND RelType IN (1,2) AND MIRA.ModType=1 AND MIRA.ModEntType=1 AND MIRA.GUID IN (") +
      CComaSepStr::CVStringsToComaSep(m_folderGUIDs) + u") AND MIRA.ModThemeID=Article.ArtTheme)");
  m_folderGUIDs.clear();
}

void CFindXML::AddResultSQLWithinFoldersNames() {
  if (m_folderNames.empty()) return;
  // Compares titles directly within the article's theme; sub-folders of a named folder are not
  // looked up here.
  m_where.AddCondition(
      CString(u"EXISTS(SELECT RelID FROM Relation as RL INNER JOIN Article as RLA ON RL.ArtID1=RLA.ArtID WHERE "
              u"RL.ArtID2=Article.ArtID AND RL.RelType IN (1,2) AND RLA.ArtTheme=Article.ArtTheme AND RLA.ArtTitle IN (") +
      CComaSepStr::CVStringsToComaSep(m_folderNames) + u"))");
  m_folderNames.clear();
}

void CFindXML::AddResultSQLLinkToFolderID() {
  if (m_folderIDs.empty()) return;
  // Ids need neither ModInfo nor a theme test, so the relation is joined directly. The join
  // introduces the alias that the condition then uses.
  Join(u" INNER JOIN Relation as rlFldID ON Article.ArtID=rlFldID.ArtID2");
  m_where.AddCondition(CString(u"rlFldID.ArtID1 IN (") + CComaSepStr::CIDsToComaSep(m_folderIDs, CString(u", ")) +
                       u") AND rlFldID.RelType IN (1,2)");
  m_folderIDs.clear();
}

// The GUID list is not cleared here, unlike the folder lists above: the account filters and the
// category paths read it too, as the scope of the query.
void CFindXML::AddResultSQLWithinThemes() {
  if (m_themeGUIDs.empty()) return;
  // Comes first because the next join hangs on Thms.ThemeID.
  SQLAddThemesTable();
  Join(u" INNER JOIN ModInfo as miThms ON Thms.ThemeID=miThms.ModEntID");
  // The GUIDs as literals: bare brace forms would not be valid SQL.
  std::vector<CString> quoted;
  for (const CString& guid : m_themeGUIDs) quoted.push_back(QuotedGuid(guid));
  m_where.AddCondition(CString(u"miThms.ModType=1 AND miThms.ModEntType=9 AND miThms.GUID IN (") +
                       CComaSepStr::CVStringsToComaSep(quoted) + u")");
}

}  // namespace QelDataMan
