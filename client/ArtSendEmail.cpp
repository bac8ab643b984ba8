/*
 * Turns one stored article into a plain-text mail and hands it to the mail bridge.
 * SendArticleByEmail reads the article, lets CreateArtSendEmail pick the class for its type, sets
 * the recipients and calls Send. Send is the same for every type: it asks the virtual GetSubject
 * and GetBody for the text, then collects the attachments, and stops before the hand-over if a
 * document's own file is missing. The derived classes put their typed lines in front of the
 * article's plain text, except for e-mails, which take their text from the mail's own body.
 */
#include "client/ArtSendEmail.h"

#include <algorithm>
#include <iterator>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/ModInfo.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/DateTime.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace QelDataMan;

namespace {

constexpr const char16_t* kLineEnd = u"\n\r";
constexpr int kErrorText = 1531;
constexpr int kEventLines = 2149;
constexpr int kTaskLines = 2150;
constexpr int kStatusTexts = 2016;
constexpr int kPriorityTexts = 2017;
constexpr int kContactLabels = 2151;
constexpr int kMailLines = 2152;
constexpr int kParticipantsTexts = 2089;
constexpr int kSmsWord = 2090;
// Dates a mail shows lie strictly inside 1970-01-01 .. 2038-01-01.
constexpr double kFirstDate = 25569.0;
constexpr double kLastDate = 50406.0;
// The contact properties of the mail's lines, in order.
constexpr long kContactProps[] = {4, 5, 10, 6, 7, 8, 9};
// A permission row of a message's recipient role: read and reference.
constexpr long kRecipientRights = 17;

// Both ends are excluded, so an unset date of 0 fails, and so does exactly 25569.0.
bool InRange(double date) { return date > kFirstDate && date < kLastDate; }

// The id is read back after Initialize; if it differs, the name is empty, which ParticipantsLine
// takes as a sign to leave the role out of its recipient list.
CString RoleName(const MManager* man, long roleId) {
  MRoleEx role(man);
  role.Initialize(roleId);
  return role.GetRoleID() == roleId ? role.GetName() : CString();
}

}  // namespace

// An empty value drops its label too, so callers can pass optional fields without testing them
// first.
void CArtSendEmail::AppendMailLine(CString& text, const CString& value, const CString& label) {
  if (value.IsEmpty()) return;
  text += label + value + kLineEnd;
}

CString CArtSendEmail::MakeTypedSubject(int stringId) const {
  return CStringResource(stringId) + u": " + m_article.GetTitleUser();
}

CString CArtSendEmail::PlainText() const { return m_article.GetTextTransformed(tetPlainText); }

CString CArtSendEmail::GetSubject() { return m_article.GetTitleUser(); }
CString CArtSendEmail::GetBody() { return PlainText(); }

// Returns false only when the article is itself a document whose file is absent. A related
// document without a file is skipped and the mail still goes out, possibly with no attachment at
// all.
bool CArtSendEmail::AddAttachments() {
  if (m_article.GetType() == artDocument) {
    CDocument doc(&m_article);
    if ((doc.GetState(dcsExists) & dcsExists) != dcsExists) {
      // Tells the user which document is missing.
      KelmirSharedStaff::IsDocPresent(m_article, true);
      return false;
    }
    m_mail.AddAttach(doc.GetLink());
    return true;
  }
  const MArticleCol related(m_article.GetPMan(), m_article.GetRelations(queryDocuments).get());
  for (MArticleEnumPtr all = related.GetEnumerator(); all->MoveNext();) {
    MArticleEx& item = *all->GetCurrent();
    CDocument doc(&item);
    if ((doc.GetState(dcsExists) & dcsExists) == dcsExists) m_mail.AddAttach(doc.GetLink());
  }
  return true;
}

bool CArtSendEmail::Send() {
  m_mail.SetSubject(GetSubject());
  m_mail.SetText(GetBody());
  // Must come before the hand-over: a false here ends the call with the subject and text set but
  // nothing sent.
  if (!AddAttachments()) return false;
  m_mail.SetError(CStringResource(kErrorText));
  return m_mail.Send(CString(kBlockName));
}

// ---------------------------------------------------------------- the types

CString CArtSendEmailEvent::GetSubject() { return MakeTypedSubject(2025); }

// Start and end are written without the range check that the task body applies to its dates.
CString CArtSendEmailEvent::GetBody() {
  const CStringResArray lines(kEventLines, true);
  QelDataMan::CEvent event(&m_article);
  return lines[0] + CDateTime(event.GetStartTime()).FormatWithoutSec() + kLineEnd + lines[1] +
         CDateTime(event.GetEndTime()).FormatWithoutSec() + kLineEnd + PlainText();
}

CString CArtSendEmailTask::GetSubject() { return MakeTypedSubject(2024); }

CString CArtSendEmailTask::GetBody() {
  const CStringResArray lines(kTaskLines, true);
  const CStringResArray states(kStatusTexts, true);
  const CStringResArray priorities(kPriorityTexts, true);
  CTask task(&m_article);
  CString body;
  // A date outside the range leaves out the whole line, label included; status and priority below
  // are always written.
  if (InRange(task.GetDueDate())) body += lines[0] + CDateTime(task.GetDueDate()).FormatWithoutSec() + kLineEnd;
  if (InRange(task.GetStartDate())) body += lines[1] + CDateTime(task.GetStartDate()).FormatWithoutSec() + kLineEnd;
  AppendMailLine(body, task.GetResponse(), lines[2]);
  body += lines[3] + states[static_cast<size_t>(task.GetStatus())] + kLineEnd;
  body += lines[4] + priorities[static_cast<size_t>(task.GetPriority())] + kLineEnd;
  return body + PlainText();
}

CString CArtSendEmailContact::GetSubject() { return MakeTypedSubject(m_article.GetType() == artMember ? 2105 : 2043); }

CString CArtSendEmailContact::GetBody() {
  const CStringResArray labels(kContactLabels, true);
  CString body;
  // The index ties each property to its label, so both lists must keep the same order. Indexes 4
  // and 5, properties 7 and 8, get two tabs after the colon, the others one.
  for (size_t i = 0; i < std::size(kContactProps); ++i)
    AppendMailLine(body, m_article.GetValue(kContactProps[i]), labels[i] + (i == 4 || i == 5 ? u":\t\t" : u":\t"));
  return body + PlainText();
}

CString CArtSendEmailURL::GetSubject() { return MakeTypedSubject(2026); }

CString CArtSendEmailURL::GetBody() { return CString(kLineEnd) + CURL(&m_article).GetURL() + kLineEnd + PlainText(); }

// Uses the mail's own subject rather than the article title, with the first mail string as its
// prefix.
CString CArtSendEmailEmail::GetSubject() {
  return CStringResArray(kMailLines, true)[0] + CEmail(&m_article).GetSubject();
}

CString CArtSendEmailEmail::GetBody() {
  const CStringResArray lines(kMailLines, true);
  CEmail mail(&m_article);
  CString body = lines[1] + kLineEnd;
  AppendMailLine(body, mail.GetSender(), lines[2]);
  const double received = mail.GetReceivedTime();
  // A received time of 0 or less becomes an empty value, so AppendMailLine omits the line.
  AppendMailLine(body, received > 0 ? CDateTime(received).Format() : CString(), lines[3]);
  AppendMailLine(body, mail.GetSubject(), lines[4]);
  CHTMLToText plain(mail.GetBody().GetString(), false);
  return body + static_cast<const CString&>(plain);
}

// Yields either the author's name or the list of recipients, depending on whether the author is
// the theme's current role.
CString CArtSendEmailMessage::ParticipantsLine(MArticleEx& message) {
  const MManager* man = message.GetPMan();
  const CStringResArray texts(kParticipantsTexts, true);
  long author = 0;
  MModInfoEx info(man);
  if (message.GetModifyInfo(info)) author = info.GetCreator();
  long current = 0;
  if (MThemeExPtr theme = message.GetThemeEx(); theme.get()) current = theme->GetCurrentRoleID();
  // Without modify info the author stays 0, and without a theme the current role stays 0; if both
  // are missing they match and the recipient list is built.
  if (author != current) return texts[1] + RoleName(man, author);
  const CString sms = u"(" + CStringResource(kSmsWord) + u")";
  std::vector<long> smsContacts;
  CMessage facade(&message);
  for (MArticleEnumPtr all = facade.GetSMSRecipients()->GetEnumerator(); all->MoveNext();)
    smsContacts.push_back(all->GetCurrent()->GetID());
  std::vector<CString> items;
  for (MPermissionEnumPtr rows = message.GetPermissions()->GetEnumerator(); rows->MoveNext();) {
    const MPermissionEx& row = *rows->GetCurrent();
    // Compared as a whole value, not as a mask: a row with 17 plus further bits is not counted as
    // a recipient.
    if (row.GetPermission() != kRecipientRights) continue;
    CString name = RoleName(man, row.GetRoleID());
    if (name.IsEmpty()) continue;
    MRoleEx role(man);
    role.Initialize(row.GetRoleID());
    if (MArticleExPtr contact = role.GetContact(); contact.get()) {
      auto it = std::find(smsContacts.begin(), smsContacts.end(), contact->GetID());
      if (it != smsContacts.end()) {
        // Removing the contact keeps it from being listed again below. With SMS contacts 7 and 9
        // and a recipient role whose contact is 7, the role's name gets the "(+" mark, and only 9
        // is left for the next loop.
        smsContacts.erase(it);
        name += u"(+" + CStringResource(kSmsWord) + u")";
      }
    }
    items.push_back(name);
  }
  for (long id : smsContacts) {
    MArticleEx contact;
    // A contact that can't be read is left out of the line.
    if (message.GetPManEx()->GetArticles(-1)->Read(id, contact)) items.push_back(contact.GetTitleUser() + sms);
  }
  items.push_back(facade.GetHandies());
  items.push_back(facade.GetEmails());
  CString line = texts[0];
  bool first = true;
  for (const CString& item : items) {
    // The two strings added last may be empty; skipping them avoids stray separators, so "A", "",
    // "B" gives "A;B".
    if (item.IsEmpty()) continue;
    if (!first) line += u";";
    line += item;
    first = false;
  }
  return line;
}

CString CArtSendEmailMessage::GetBody() { return ParticipantsLine(m_article) + kLineEnd + PlainText(); }

// The returned object keeps a reference to the article, so the article must outlive it. Types
// without a case get the base class: title as subject, plain text as body.
std::unique_ptr<CArtSendEmail> CreateArtSendEmail(MArticleEx& article) {
  switch (article.GetType()) {
    case artEvent: return std::make_unique<CArtSendEmailEvent>(article);
    case artTask: return std::make_unique<CArtSendEmailTask>(article);
    case artContact:
    case artMember: return std::make_unique<CArtSendEmailContact>(article);
    case artURL: return std::make_unique<CArtSendEmailURL>(article);
    case artEmail: return std::make_unique<CArtSendEmailEmail>(article);
    case artVOX: return std::make_unique<CArtSendEmailMessage>(article);
    default: return std::make_unique<CArtSendEmail>(article);
  }
}

// A failed read or a mySTL::Error gives false, just like a mail that was not handed over, so the
// caller can't tell them apart.
bool SendArticleByEmail(MManagerEx& man, long articleId, const CString& recipients) {
  CWaitCursorScope wait;
  try {
    MArticleEx article(&man);
    if (!man.GetArticles(queryAll)->Read(articleId, article)) return false;
    std::unique_ptr<CArtSendEmail> sender = CreateArtSendEmail(article);
    if (!sender) return false;
    sender->Mail().SetRecipients(recipients.GetString());
    return sender->Send();
  } catch (const mySTL::Error&) {
    return false;
  }
}
