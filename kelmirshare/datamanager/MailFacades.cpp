/*
 * Works on articles through the article object each facade gets from GetPArt: simple accessors
 * pass straight through to its fields or property values, while the relations between articles are
 * found by numbered statements run on the article's manager. CComment climbs from a comment
 * towards what it answers, and its other topic methods build on that climb. CDiscuss goes the
 * opposite way, from an article down through its contributions, and keeps the totals. CURL fetches
 * a page to name its article. E-mail setters leave storing to Update, whereas MarkDiscTopic and
 * LoadTitle store what they change themselves.
 */
#include "kelmirshare/datamanager/MailFacades.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/DocInfo.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/QueryRows.h"
#include "kelmirshare/datamanager/RecordImpl.h"
#include "kelmirshare/datamanager/Statements.h"
#include "kelmirshare/find/QuerySql.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/HttpRec.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/interchange/TextEscape.h"
#include "platform/text/Codec.h"

namespace QelDataMan {

namespace {

using ArticleRow = MRecordImpl<MArticleBinderData, 0, 1>;

// Every article kind but folders; the same with older document versions.
constexpr long kKindsNoFolders = 0x1F7E8;
// The mask above with bit 0x400000 added; keep the other bits of the two in step.
constexpr long kKindsNoFoldersWithVersions = 0x41F7E8;
// How much of a page LoadTitle reads.
constexpr int kTitlePageBytes = 5120;

// The comments and internal messages attached to (or filed under) the articles of
// an id list.
const CString& DiscussionLevelQuery() {
  // Built once, on first use. The %s takes the ids of a whole level, and the rows are the articles
  // on the ArtID2 side of the relations. The kind condition is appended directly after the WHERE
  // clause, so it has to bring its own connector.
  static const CString query =
      CString(u"\t\tSELECT Article.ArtID FROM Relation INNER JOIN Article ON Relation.ArtID2=Article.ArtID "
              u"\t\tWHERE ArtID1 in (%s) AND RelType IN (1,2)") +
      QueryArtTypeToSQL(queryComments | queryVOX);
  return query;
}

}  // namespace

// ---------------------------------------------------------------------------
// E-mail.

CString CEmail::GetSubject() const { return GetPArt()->GetTitleUser(); }
void CEmail::SetSubject(const CString& subject) { GetPArt()->SetTitleUser(subject); }
// The text is read into the article first if that is still to be done. The reference points into
// the article, so it is good only as long as the article lives and its text is left alone.
const CString& CEmail::GetBody() const {
  GetPArt()->ReadUnreadText();
  return GetPArt()->ArtText;
}
void CEmail::SetBody(const CString& body) { GetPArt()->SetText(body); }
CString CEmail::GetSender() const { return GetPArt()->GetValue(propEmailSender); }
void CEmail::SetSender(const CString& sender) { GetPArt()->PutValue(propEmailSender, sender); }
CString CEmail::GetRecipient() const { return GetPArt()->GetValue(propEmailRecipient); }
void CEmail::SetRecipient(const CString& recipient) { GetPArt()->PutValue(propEmailRecipient, recipient); }
CString CEmail::GetCC() const { return GetPArt()->GetValue(propEmailCC); }
void CEmail::SetCC(const CString& cc) { GetPArt()->PutValue(propEmailCC, cc); }
double CEmail::GetReceivedTime() const { return GetPArt()->GetValueD(propEmailReceived); }
void CEmail::SetReceivedTime(double date) { GetPArt()->PutValue(propEmailReceived, date); }

void CEmail::MarkServerSend() {
  MArticleEx* art = GetPArt();
  art->ArtReference = CString(kEmailSentMark);
  art->PutValue(propEmailReceived, static_cast<double>(CDateTime()));
}

void CEmail::Update() {
  MArticleEx* art = GetPArt();
  // IsSetDocInfo is asked first, so GetDocInfo is called only when the article already has such an
  // object.
  if (art->IsSetDocInfo() && art->GetDocInfo()->IsEmpty()) art->CleanDocInfo();
  art->Update();
}

void CEmail::GetAttachments(MArticleEnum& result) const {
  const MArticleEx* art = GetPArt();
  result.Initialize(art->GetPMan());
  result.FillFromSQL(BindStatement(177, {static_cast<long>(art->ArtID), static_cast<long>(propAttachment),
                                         QueryArtTypeToSQL(queryAll)}));
}

MArticleEnumPtr CEmail::GetAttachments() const {
  MArticleEnumPtr result(new MArticleEnum(GetPMan()));
  GetAttachments(*result);
  return result;
}

// ---------------------------------------------------------------------------
// Comment.

bool CComment::IsDiscPart() const {
  // The query yields a row when any of the conditions holds, so the answer is simply whether a row
  // came back. The id is passed three times, and the argument order must match statement 171.
  const long id = GetEntID();
  MRecord rec(DatabaseOf(GetPMan()));
  return rec.ExecQuery(171, static_cast<long>(propDiscTopic), id, id, QueryArtTypeToSQL(kKindsNoFolders), id,
                       QueryArtTypeToSQL(queryComments));
}

// Follows one parent per step and remembers every id visited. If comment 30 answers comment 20,
// which answers article 10, the result is 10; if 20 answers nothing, it is 20. If 20 answers 30
// again, the only parent is already visited and the climb ends with 20.
long CComment::FindDiscTopic() const {
  const long own = GetEntID();
  if (own <= 0) ThrowDataMan(12009);
  const MManager* man = GetPMan();
  const CString kinds = QueryArtTypeToSQL(kKindsNoFoldersWithVersions);
  std::set<long> visited;
  long current = own;
  long result = own;
  for (;;) {
    visited.insert(current);
    // What the current article is attached to, comments first.
    const std::vector<MArticleBinderData> parents =
        RowsOf<MArticleBinderData>(man, BindStatement(170, {current, kinds}));
    // Takes the first row not yet visited, so the order of the statement's rows decides which
    // parent is followed.
    auto next = std::find_if(parents.begin(), parents.end(),
                             [&](const MArticleBinderData& row) { return visited.count(row.ArtID) == 0; });
    if (next == parents.end()) break;
    result = current = next->ArtID;
    // Only a comment is climbed further; the first article of another kind is the topic.
    if (next->ArtType != artComment || next->ArtID <= 0) break;
  }
  // The comment's own id is in visited from the start and can't be found again, so result equals
  // own only when no parent was found.
  return result == own ? 0 : result;
}

// Without a topic the target is left untouched, not even bound to the manager.
bool CComment::GetDiscTopic(MArticleBase& topic) const {
  const long topicId = FindDiscTopic();
  if (topicId == 0) return false;
  const MManager* man = GetPMan();
  topic.Initialize(man);
  return ArticleRow(man).Read(topicId, &topic);
}

MArticleExPtr CComment::GetDiscTopic() const {
  MArticleExPtr topic(new MArticleEx(GetPMan()));
  if (!GetDiscTopic(*topic)) return MArticleExPtr();
  return topic;
}

// Only the property values of the topic are written, under its id; the article's own Update is not
// called.
void CComment::MarkDiscTopic() const {
  MArticleEx topic(GetPMan());
  if (!GetDiscTopic(topic)) return;
  topic.PutValue(propDiscTopicMark, 1L);
  topic.GetArtPropValues().Update(topic.ArtID);
}

// ---------------------------------------------------------------------------
// Discussion.

CDiscuss& CDiscuss::operator=(const CDiscuss& other) {
  // The numbers are copied along with the article they belong to. A source not read yet passes on
  // its -1, so this facade then reads for itself.
  CItemImpl::operator=(other);
  m_children = other.m_children;
  m_unread = other.m_unread;
  m_lastChange = other.m_lastChange;
  return *this;
}

long CDiscuss::GetChildren() const {
  ReadData();
  return m_children;
}

long CDiscuss::GetUnread() const {
  ReadData();
  return m_unread;
}

double CDiscuss::GetLastChange() const {
  ReadData();
  return m_lastChange;
}

void CDiscuss::ReadData() const {
  const MArticleEx* art = GetPArt();
  // -1 marks the numbers as unread, so a count of 0 is kept too and not queried again.
  if (m_children != -1) return;
  const MManager* man = art->GetPMan();

  // Breadth first through what hangs off the article. An id already in the list is
  // not walked again, so that relations running in a circle end.
  std::vector<long> all{static_cast<long>(art->ArtID)};
  std::set<long> seen(all.begin(), all.end());
  std::vector<long> level = all;
  // One query per level, not per article. With 11 and 12 attached to article 10, and 13 attached
  // to 12, the levels are {10}, {11, 12} and {13}; the third query finds nothing new and ends the
  // loop.
  while (!level.empty()) {
    std::vector<long> next;
    // insert reports true only for a new id, so an article attached in two places is counted once.
    for (long id : ColumnOf(man, BuildStatement(DiscussionLevelQuery(), {CComaSepStr::CIDsToComaSep(level, u", ")}, true), u"ArtID"))
      if (seen.insert(id).second) next.push_back(id);
    all.insert(all.end(), next.begin(), next.end());
    level = std::move(next);
  }
  // The list has at least the article's own id, so it is never empty in the statements below.
  const CString allIds = CComaSepStr::CIDsToComaSep(all, u", ");

  MRecord counts(DatabaseOf(man));
  long children = 0;
  double lastChange = 0.0;
  if (counts.ExecQuery(167, allIds, static_cast<long>(entArticle))) {
    children = counts.GetLong(u"Children");
    lastChange = counts.GetDate(u"LstChng");
  }
  MRecord unread(DatabaseOf(man));
  long unreadCount = 0;
  if (unread.ExecQuery(168, allIds, static_cast<long>(entArticle), static_cast<long>(propUnread)))
    unreadCount = unread.GetLong(u"Unread");

  // Assigned only after both queries are through: if one throws, m_children stays -1 and the next
  // request reads everything again.
  m_children = children;
  m_lastChange = lastChange;
  m_unread = unreadCount;
}

// ---------------------------------------------------------------------------
// URL.

CString CURL::GetURL() const { return GetPArt()->ArtReference.Get(); }

void CURL::SetURL(const CString& url) { GetPArt()->ArtReference.Set(url); }

void CURL::LoadTitle() {
  MArticleEx* art = GetPArt();
  const CString url = GetURL();
  CHttpRec http;
  if (!http.Open(url)) return;
  // A substring test, so a type with parameters such as "text/html; charset=utf-8" passes.
  if (http.GetContentType().Find(u"text/html") < 0) return;

  std::string page(kTitlePageBytes, '\0');
  const int received = http.Recv(page.data(), kTitlePageBytes);
  if (received < 0) return;
  // Drops the unfilled rest of the buffer. In the cut at the first zero byte, find gives npos when
  // there is none, and min then keeps the whole length.
  page.resize(static_cast<size_t>(received));
  // The page as a text that ends at its first zero byte, read in the ANSI code page
  // whatever the page declares.
  page.resize(std::min(page.size(), page.find('\0')));
  const CString html(kel::AnsiToUtf16(page));

  CString title;
  CHTMLTagFind::FindTagValue(html, title, 2, u"HEAD", u"TITLE");
  title.Trim(u"\r\n\t ");
  title.Remove(u'\r');
  title.Remove(u'\n');
  title.Remove(u'\t');
  // Tested after trimming, so a title of nothing but blanks and line breaks leaves the article's
  // title as it was.
  if (title.IsEmpty()) return;

  // Character references are decoded only after the title has been cut out of the page, so a
  // decoded "<" can't be mistaken for the start of a tag.
  XmlTags::HTMLSpecSymbolToText(title);
  art->SetTitleUser(title);
  art->UpdateModDirtyRules();
}

}  // namespace QelDataMan
