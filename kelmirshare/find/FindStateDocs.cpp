// The query engine's filters of article states ("ArtMarked", "ArtRead", "OnHold",
// "Original", "HasLink", "HasParent", "MarkedUpload", "MarkedDownload", "Observed"),
// of the shared type and the expiry date, and the typed filters of documents,
// e-mails, contacts and members, and business tickets.
#include "kelmirshare/datamanager/DataManDefs.h"
#include "kelmirshare/find/FindXML.h"
#include "kelmirshare/find/FindXMLParts.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/XMLParse.h"
#include "platform/dao/JetEscape.h"

namespace QelDataMan {

using XMLParse::XMLNode;

// Gives a complete double-quoted literal, so callers append it straight after LIKE. The star at
// each end is the one live wildcard: the text tax becomes "*tax*", which finds it anywhere in the
// column. An empty text gives "**".
CString ContainsPattern(const CString& text) {
  // The text matches as written: its wildcards are made literal.
  return CString(u"\"*") + EscapeSQLQuotes(kel::dao::EscapeLikePattern(text)) + u"*\"";
}

// ---------------------------------------------------------------------------
// States.

bool CFindXML::SpecArtTypeFilter(const XMLNode& node) {
  // Names the table a condition needs in the FROM part. None is for conditions that use just the
  // article's own columns or bring their own subquery.
  enum Join { None, Marked, Read, MI, Doc, Observed };
  // A row applies when both the element name and its text match. "Unmarked" counts rows in a
  // subquery because the inner join behind "Marked" would drop articles that have no such property
  // row at all. Both "ArtRead" rows do use the join, so they compare the stored value: 0 for read,
  // 1 for unread.
  static const struct {
    const char16_t* name;
    const char16_t* text;
    Join join;
    const char16_t* condition;
  } kStates[] = {
      {u"ArtMarked", u"Marked", Marked, u"tblArtMarked.PropValueL=1"},
      {u"ArtMarked", u"Unmarked", None,
       u"(SELECT Count(*) FROM ArtPropertyValue as tblArtMarked WHERE tblArtMarked.ArtID=Article.ArtID AND "
       u"tblArtMarked.PropValueL=1 AND tblArtMarked.PropID=131078)=0"},
      {u"ArtRead", u"Read", Read, u"tblArtRead.PropValueL=0"},
      {u"ArtRead", u"Unread", Read, u"tblArtRead.PropValueL=1"},
      {u"OnHold", u"OnHold", None, u"ArtShareState=-2"},
      {u"OnHold", u"NonOnHold", None, u"ArtShareState<>-2"},
      {u"Original", u"Original", None, u"ArtMasterLocation=1 AND ArtShareState in (1,-2) AND ArtType=2"},
      {u"Original", u"NonOriginal", None, u"ArtMasterLocation=2 AND ArtShareState in (1,-2) AND ArtType=2"},
      {u"HasLink", u"HasLink", None,
       u"EXISTS (SELECT RelID FROM Relation WHERE Relation.ArtID1=Article.ArtID AND Relation.RelType IN (1,2))"},
      {u"HasLink", u"HasNoLink", None,
       u"NOT EXISTS (SELECT RelID FROM Relation WHERE Relation.ArtID1=Article.ArtID AND Relation.RelType IN (1,2))"},
      {u"HasParent", u"HasParent", None,
       u"EXISTS (SELECT RelID FROM Relation WHERE Relation.ArtID2=Article.ArtID AND Relation.RelType IN (1,2))"},
      {u"HasParent", u"HasNoParent", None,
       u"NOT EXISTS (SELECT RelID FROM Relation WHERE Relation.ArtID2=Article.ArtID AND Relation.RelType IN (1,2))"},
      {u"MarkedUpload", u"Upload", MI, u"MI.ModDirty<>0 AND ArtShareType<>0"},
      {u"MarkedUpload", u"NonUpload", MI, u"MI.ModDirty=0 AND ArtShareType<>0"},
      {u"MarkedDownload", u"Download", Doc, u"DocInfo.DocOrdered<>0"},
      {u"MarkedDownload", u"NoDownload", Doc, u"DocInfo.DocOrdered=0"},
      {u"Observed", u"Observed", Observed, u""},
      {u"Observed", u"NoObserved", None,
       u"NOT EXISTS (SELECT ModID FROM ModInfo WHERE ModThemeID=ArtTheme AND ModType=77 AND ModEntType=1 AND "
       u"ModEntID=Article.ArtID)"},
  };
  // The first matching pair ends the search. A known name with an unlisted text matches no row and
  // is refused like a foreign element.
  for (const auto& state : kStates) {
    if (node.name != state.name || node.value != state.text) continue;
    // The join brings in the alias that the condition below refers to; without it the statement
    // would name an unknown table.
    switch (state.join) {
      case Marked: AddArtPropValueSQL(u"tblArtMarked", 131078); break;
      case Read: AddArtPropValueSQL(u"tblArtRead", 131079); break;
      case MI: SQLAddModInfoTable(); break;
      case Doc: SQLAddDocInfoTable(); break;
      // This join does the whole filtering: only articles with a ModInfo row of type 77 remain.
      case Observed: AddModInfoSQL(u"tblObserved", 77, entArticle); break;
      case None: break;
    }
    // The text is empty for "Observed", and AddCondition ignores an empty text.
    m_where.AddCondition(state.condition);
    return true;
  }
  // On false, the walk in FindArticlesXML offers the element to its remaining filters and at last
  // treats it as a container.
  return false;
}

// Maps the text to the number kept in ArtShareType, so "Theme" gives ArtShareType=10. An unlisted
// text is still taken as handled, but adds no condition.
bool CFindXML::SharedTypeFilter(const XMLNode& node) {
  if (node.name != u"SharedType") return false;
  static const struct {
    const char16_t* text;
    int type;
  } kTypes[] = {{u"Private", 0}, {u"Theme", 10}, {u"Global", 11}, {u"Mobility", 12}};
  for (const auto& t : kTypes)
    if (node.value == t.text) m_where.AddCondition(CString(u"ArtShareType=") + sitoa(t.type));
  // True even without a match, so the walk does not go on to look at the element's children.
  return true;
}

// Limits the expiry date from below, from above or both. A bound that is not set adds nothing, so
// an open range gives a single condition.
bool CFindXML::ExpiredFilter(const XMLNode& node) {
  if (node.name != u"Expired") return false;
  double from = 0, till = 0;
  // Values that GetDateFilterVal cannot read leave the element untaken.
  if (!GetDateFilterVal(node, from, till)) return false;
  if (IsDateSet(from)) m_where.AddCondition(CString(u"Article.ArtExpires") + GetDateFromSQLCondition(from));
  if (IsDateSet(till)) m_where.AddCondition(CString(u"Article.ArtExpires") + GetDateTillSQLCondition(till));
  return true;
}

// ---------------------------------------------------------------------------
// Typed filters.

bool CFindXML::TypedFilter(const XMLNode& node) {
  // The switch compares the whole mask, so the "Type" elements must stand before the typed filters
  // in the document: m_kinds holds only what the walk has met so far. The hidden flag is masked
  // out because it does not change which filters fit. A mix of kinds that equals none of the cases
  // is refused.
  switch (m_kinds & ~static_cast<long>(queryAllHidden)) {
    case queryTasks: return TaskAdditionalFilter(node);
    case queryEvents: return EventAdditionalFilter(node);
    // Contacts and members share one set of filters.
    case queryContacts:
    case queryMembers: return ContactAdditionalFilter(node);
    case queryEmails: return EMailAdditionalFilter(node);
    case queryBusinessTickets: return TicketAdditionalFilter(node);
    case queryDocuments: return DocumetAdditionalFilter(node);
    default: return false;
  }
}

bool CFindXML::DocumetAdditionalFilter(const XMLNode& node) {
  const CString text(node.value);
  if (node.name == u"DocName") {
    // The join comes first because the condition names DocInfo.DocPath.
    SQLAddDocInfoTable();
    const CString pattern = ContainsPattern(text);
    // A hit in either the path or the title is enough.
    m_where.AddCondition(CString(u"(DocInfo.DocPath LIKE ") + pattern + u" OR ArtTitle LIKE " + pattern + u")");
    return true;
  }
  if (node.name == u"DocSize") {
    SQLAddDocInfoTable();
    // The size enters the SQL as a number that was read, not as the element's own text.
    m_where.AddCondition(CString(u"DocInfo.DocSize") + GetNumCompare(node) + sitoa(static_cast<int>(ReadNumber(node))));
    return true;
  }
  // Types are only gathered here; AddResultSQLDocs turns them into one condition. Added one by one
  // they would be joined by And, and no path ends in both 'mp3' and 'wav'.
  if (node.name == u"DocType") {
    // Each extension already carries its SQL quotes, because AddResultSQLDocs pastes the entries
    // in as they are.
    static const struct {
      const char16_t* text;
      std::vector<const char16_t*> extensions;
    } kGroups[] = {
        {u".sound", {u"'mp3'", u"'wav'", u"'au'"}},
        {u".img", {u"'gif'", u"'bmp'", u"'jpg'", u"'png'"}},
        {u".video", {u"'avi'", u"'mpg'", u"'mpeg'", u"'wmv'"}},
    };
    for (const auto& group : kGroups)
      if (text == CString(group.text)) {
        for (const char16_t* e : group.extensions) m_docTypes.push_back(e);
        return true;
      }
    // Any other text is taken as an ending itself. It is quoted and escaped here, so that
    // m_docTypes holds nothing but finished literals.
    m_docTypes.push_back(CString(u"\"") + EscapeSQLQuotes(text) + u"\"");
    return true;
  }
  if (node.name == u"DocLocType") {
    SQLAddDocInfoTable();
    // This part stays alone for any text other than the two below: the document must just have a
    // file name. The two texts then split such documents by whether the name starts with a dot and
    // a backslash.
    CString condition = u"Len(DocFileName)>0";
    if (text == CString(u"InTDA"))
      condition += u" AND Left(DocFileName, 2) = '.\\'";
    else if (text == CString(u"OutTDA"))
      condition += u" AND Left(DocFileName, 2) <> '.\\'";
    m_where.AddCondition(condition);
    return true;
  }
  if (node.name == u"DocLocalAvail") {
    if (text == CString(u"Available")) {
      SQLAddDocInfoTable();
      // Available means there is a file name and the downloaded id equals the server's id, or
      // there is no server id to compare with.
      m_where.AddCondition(
          u"Len(DocInfo.DocFileName) > 0 AND (DocInfo.DocIDServer=DocInfo.DocIDDownload OR DocInfo.DocIDServer IS NULL)");
      return true;
    }
    if (text == CString(u"Unavailable")) {
      SQLAddDocInfoTable();
      // A NULL server id makes the <> comparison NULL, not true, so a document with a file and no
      // server id does not count as unavailable.
      m_where.AddCondition(u"(Len(DocInfo.DocFileName) = 0 OR DocInfo.DocIDServer<>DocInfo.DocIDDownload)");
      return true;
    }
  }
  return false;
}

// Joins the gathered types by OR into one condition. For 'mp3' it reads Right(RTrim(DocPath),
// Len('mp3')) = 'mp3', so the length always follows the literal. With no types it adds neither
// condition nor join.
void CFindXML::AddResultSQLDocs() {
  if (m_docTypes.empty()) return;
  SQLAddDocInfoTable();
  CComaSepStr alternatives(CString(u" OR "), false);
  for (const CString& e : m_docTypes)
    alternatives.Add(CString(u"Right(RTrim(DocPath), Len(") + e + u")) = " + e);
  m_where.AddCondition(alternatives);
  // AddResultSQLWhere runs again at each union's borders; types left here would be added a second
  // time, in another group.
  m_docTypes.clear();
}

// The subject is the article's title, while the sender is the text value of property 20, which
// needs its own join.
bool CFindXML::EMailAdditionalFilter(const XMLNode& node) {
  if (node.name == u"EmailSubject") {
    m_where.AddCondition(CString(u"Article.ArtTitle LIKE ") + ContainsPattern(CString(node.value)));
    return true;
  }
  if (node.name == u"EmailSender") {
    AddArtPropValueSQL(u"tblEMS", 20);
    m_where.AddCondition(CString(u"tblEMS.PropValueS LIKE ") + ContainsPattern(CString(node.value)));
    return true;
  }
  return false;
}

// The name is the article's title; the address is the text value of property 10.
bool CFindXML::ContactAdditionalFilter(const XMLNode& node) {
  if (node.name == u"ContactName") {
    m_where.AddCondition(CString(u"Article.ArtTitle LIKE ") + ContainsPattern(CString(node.value)));
    return true;
  }
  if (node.name == u"ContactAddress") {
    AddArtPropValueSQL(u"tblCNAD", 10);
    m_where.AddCondition(CString(u"tblCNAD.PropValueS LIKE ") + ContainsPattern(CString(node.value)));
    return true;
  }
  return false;
}

// The status is read from ArtReference: an empty reference counts as closed, a filled one as
// opened. Any other text is refused.
bool CFindXML::TicketAdditionalFilter(const XMLNode& node) {
  if (node.name != u"TicketStatus") return false;
  if (node.value == u"Closed") {
    m_where.AddCondition(u"Len(Article.ArtReference)=0");
    return true;
  }
  if (node.value == u"Opened") {
    m_where.AddCondition(u"Len(Article.ArtReference)>0");
    return true;
  }
  return false;
}

}  // namespace QelDataMan
