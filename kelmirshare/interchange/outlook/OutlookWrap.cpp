/*
 * Converts tasks, appointments and notes between articles and Outlook items, reading and writing
 * the item's properties by name. On the Outlook side an assignment writes the shared text first,
 * then the kind's own fields, then saves the item and records its entry id in the article. On the
 * article side an assignment opens the item's message, fills the article field by field and ends
 * in Finish, which stores the link together with the article. Small value classes translate the
 * status, priority and busy codes for both directions. Outlook-side errors reach the caller, while
 * the article side logs them and returns.
 */
#include "kelmirshare/interchange/outlook/OutlookWrap.h"

#include <cmath>

#include "kelmirshare/controls/TextConvert.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/QelErrDataMan.h"
#include "kelmirshare/interchange/outlook/DesktopStore.h"
#include "kelmirshare/services/SharedStaff.h"

using namespace kel::automation;
using QelDataMan::MArticleEx;

namespace OutlookWrap {

// ---------------------------------------------------------------------------
// Enumerations.

CTaskStatus::CTaskStatus(OlTaskStatus status)
    : m_value(status >= 0 && status <= 4 ? static_cast<VyxTaskStatus>(status) : tskNotStarted) {}

// Values 1 to 3 keep their number, while 4 and 5 both become olTaskDeferred, so a 5 written to
// Outlook comes back as 4. IsEqual makes up for that loss when the item is read again.
OlTaskStatus CTaskStatus::ToOutlook() const {
  switch (static_cast<long>(m_value)) {
    case 1:
    case 2:
    case 3:
      return static_cast<OlTaskStatus>(static_cast<long>(m_value));
    case 4:
    case 5:
      return olTaskDeferred;
    default:
      return olTaskNotStarted;
  }
}

// Lets the task reader see 4 and 5 as one status. An article at 5 whose item says deferred gives
// IsEqual(4, 5), which is true, so the article keeps its 5 instead of being turned into 4.
bool CTaskStatus::IsEqual(VyxTaskStatus a, VyxTaskStatus b) {
  auto deferred = [](long s) { return s == 4 || s == 5; };
  return a == b || (deferred(a) && deferred(b));
}

CTaskPriority::CTaskPriority(OlImportance importance)
    : m_value(importance >= 0 && importance <= 2 ? static_cast<VyxTaskPriority>(importance) : static_cast<VyxTaskPriority>(1)) {}

// Values other than 0 and 2 become normal importance, matching the fallback of the constructor
// that takes an Outlook value.
OlImportance CTaskPriority::ToOutlook() const {
  const long v = static_cast<long>(m_value);
  return v == 0 ? olImportanceLow : v == 2 ? olImportanceHigh : olImportanceNormal;
}

// Anything but free, tentative and out of office, unknown codes included, is held as 0, which
// ToOutlook gives back as busy.
CAppointmentBusyStatus::CAppointmentBusyStatus(OlBusyStatus status)
    : m_value(static_cast<VyxEventBusyStatus>(status == olFree ? 1 : status == olTentative ? 2 : status == olOutOfOffice ? 3 : 0)) {}

// The two sides number the states differently, so a cast would be wrong: 2 means tentative here
// but busy in Outlook.
OlBusyStatus CAppointmentBusyStatus::ToOutlook() const {
  switch (static_cast<long>(m_value)) {
    case 1:
      return olFree;
    case 2:
      return olTentative;
    case 3:
      return olOutOfOffice;
    default:
      return olBusy;
  }
}

// ---------------------------------------------------------------------------
// Shared rules.

CString SubjectOneLine(const CString& subject) {
  CString text = subject;
  // The two-character breaks go first so that a CR LF pair turns into one blank; single characters
  // first would leave two. Runs are not collapsed: two line feeds in a row still give two blanks.
  text.Replace(u"\r\n", u" ");
  text.Replace(u"\n\r", u" ");
  text.Replace(u"\n", u" ");
  text.Replace(u"\r", u" ");
  text.Trim();
  return text;
}

CString EntryIdOf(IDispatch* item) { return Text(Get(item, u"EntryID")); }

long ClassOf(IDispatch* item) {
  _variant_t value;
  if (!item || !TryGet(item, u"Class", value)) return -1;
  // The conversion throws when the value cannot be coerced to a number; that counts as having no
  // class.
  try {
    return static_cast<long>(value);
  } catch (const _com_error&) {
    return -1;
  }
}

CString PlainText(const MArticleEx& article) {
  CHTMLToText text(article.GetText(), false);
  return static_cast<const CString&>(text);
}

namespace {

// Body merge: the article's text is replaced only when its plain form differs.
void MergeBody(MArticleEx& article, const CString& plainBody) {
  // Comparing the plain forms protects the article's markup. If the item's body reads the same as
  // the formatted text, the article is left alone; only a change in the wording replaces it with
  // HTML built from the plain body, and the old formatting is then gone.
  CString mine = PlainText(article);
  CString theirs = plainBody;
  // Blanks and line breaks at either end do not count as a change. When the texts do differ, the
  // untrimmed body is what gets stored.
  mine.Trim(u" \r\n");
  theirs.Trim(u" \r\n");
  if (mine == theirs) return;
  CPlainTextToHtml html(plainBody);
  article.SetTextUser(static_cast<const CString&>(html));
}

// The article's link and the article stored.
void Finish(MArticleEx& article, const CString& entryId) {
  article.PutValue(kPropOutlookLink, entryId);
  article.Update();
}

double DateOf(IDispatch* item, const char16_t* name) { return static_cast<double>(Get(item, name)); }

// The small allowance keeps a date a hair below midnight from falling to the day before:
// 45000.9999999999 becomes 45001, while 45000.75 becomes 45000.
double WholeDays(double date) { return std::floor(date + 1e-8); }

}  // namespace

// ---------------------------------------------------------------------------
// What readers take beyond the item's properties.

bool IsDesktopStoreItem(IDispatch* item) {
  _variant_t app;
  if (!item || !TryGet(item, u"Application", app)) return false;
  IDispatchPtr named;
  try {
    named = AsDispatch(app);
  } catch (const _com_error&) {
    return false;
  }
  IDispatchPtr store = DesktopStore::Application();
  if (!named || !store) return false;
  // The same object by COM's identity.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  // COM promises a stable pointer per object only for IUnknown, so the two dispatch pointers could
  // differ for one object and cannot be compared directly.
  const bool same = SUCCEEDED(named->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a))) &&
                    SUCCEEDED(store->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b))) && a == b;
  // Each successful QueryInterface added a reference that has to be given back; a pointer whose
  // query failed or was not made is still null.
  if (a) a->Release();
  if (b) b->Release();
  return same;
}

// The item is kept as a bare pointer without a reference of its own, so it has to outlive this
// object. The readers below hold it in their IDispatchPtr parameter for that time.
CItemMessage::CItemMessage(IDispatch* item, wMapi::CMapiMsgStore* store) : m_item(item) {
  if (!item) return;
  if (IsDesktopStoreItem(item)) {
    m_ownFields = true;
    return;
  }
  m_msg = std::make_unique<wMapi::GetMapiMsg>(EntryIdOf(item), store);
  // A wrapper without a message is dropped here, so the getters and IsNull need only test the
  // pointer.
  if (m_msg->IsNull()) m_msg.reset();
}

CString CItemMessage::GetBody() const {
  if (m_msg) return m_msg->GetBody();
  return m_ownFields ? Text(Get(m_item, u"Body")) : CString();
}

CString CItemMessage::GetCreatorName() const { return m_msg ? m_msg->GetCreatorName() : CString(); }
CString CItemMessage::GetFrom() const { return m_msg ? m_msg->GetFrom() : CString(); }

CString CItemMessage::GetContactEmail() const {
  if (m_msg) return m_msg->GetPropertyID(wMapi::PS_CONTACTS, 0x8083);
  _variant_t value;
  return m_ownFields && TryGet(m_item, u"Email1Address", value) ? Text(value) : CString();
}

// ---------------------------------------------------------------------------
// Outlook side.

IDispatch* COutlookItemBase::Need() const {
  if (!m_item) _com_issue_error(E_POINTER);
  return m_item.GetInterfacePtr();
}

QelDataMan::MManagerEx& COutlookItemBase::Manager() const {
  // The constructor without a manager leaves m_man null, so only wrappers built with one may call
  // this.
  if (!m_man) mySTL::ThrowNotInitialized();
  return *m_man;
}

double COutlookItemBase::LastModificationTime() const { return DateOf(Need(), u"LastModificationTime"); }

void COutlookItemBase::Display(const _variant_t& modal) { Call(Need(), u"Display", {modal}); }

void COutlookItemBase::WriteSubjectAndBody(MArticleEx& article, bool subject) {
  IDispatch* item = Need();
  if (subject) {
    // The subject is left alone when it differs from the title only by line breaks or outer
    // blanks. The body below is written without such a comparison.
    const CString title = article.GetTitleUser();
    if (title != SubjectOneLine(Text(Get(item, u"Subject")))) Put(item, u"Subject", _variant_t(title.GetString()));
  }
  Put(item, u"Body", _variant_t(PlainText(article).GetString()));
}

void COutlookItemBase::SaveAndLink(MArticleEx& article) {
  // The save has to come first, because a new Outlook item gets its entry id only when it is
  // saved.
  Call(Need(), u"Save");
  Finish(article, GetEntryID());
}

double COutlookTask::Convert(double outlookDate) {
  // Cutting off the fraction lets the empty date match at any time of day: 949998.5 gives 0 as
  // well.
  if (static_cast<long long>(outlookDate) == 949998) return 0;
  return WholeDays(outlookDate);
}

double COutlookTask::ConvertBack(double date) {
  // Outlook would take 0 as a real day, 30 December 1899, so a missing date has to be replaced by
  // its empty date.
  if (std::fabs(date) < 1e-8) return EmptyDate;
  return WholeDays(date);
}

double COutlookTask::DueDate() const { return Convert(DateOf(Need(), u"DueDate")); }
double COutlookTask::StartDate() const { return Convert(DateOf(Need(), u"StartDate")); }

COutlookTask& COutlookTask::operator=(MArticleEx& article) {
  QelDataMan::CTask task(&article);
  WriteSubjectAndBody(article, true);
  IDispatch* item = Need();
  // VT_DATE marks the number as a date; without it the variant would carry a plain double.
  Put(item, u"DueDate", _variant_t(ConvertBack(task.GetDueDate()), VT_DATE));
  Put(item, u"StartDate", _variant_t(ConvertBack(task.GetStartDate()), VT_DATE));
  // The directions are not mirror images here: the response goes out as Owner, but the reader
  // fills it from the message's creator, and only while it is empty.
  Put(item, u"Owner", _variant_t(task.GetResponse().GetString()));
  Put(item, u"Status", _variant_t(static_cast<int>(CTaskStatus(task.GetStatus()).ToOutlook())));
  Put(item, u"Importance", _variant_t(static_cast<int>(CTaskPriority(task.GetPriority()).ToOutlook())));
  SaveAndLink(article);
  return *this;
}

COutlookAppointment& COutlookAppointment::operator=(MArticleEx& article) {
  QelDataMan::CEvent event(&article);
  WriteSubjectAndBody(article, true);
  IDispatch* item = Need();
  Put(item, u"Start", _variant_t(event.GetStartTime(), VT_DATE));
  Put(item, u"End", _variant_t(event.GetEndTime(), VT_DATE));
  Put(item, u"Location", _variant_t(event.GetLocation().GetString()));
  Put(item, u"BusyStatus", _variant_t(static_cast<int>(CAppointmentBusyStatus(event.GetBusyStatus()).ToOutlook())));
  // Only the bit of value 2 stands for private, and the current value is read first to keep the
  // others: 0 becomes 2 for a private event, and 3 becomes 1 for one that is not.
  long sensitivity = static_cast<long>(Get(item, u"Sensitivity"));
  sensitivity = event.IsPrivate() ? (sensitivity | 2) : (sensitivity & ~2L);
  Put(item, u"Sensitivity", _variant_t(static_cast<int>(sensitivity)));
  SaveAndLink(article);
  return *this;
}

COutlookNote& COutlookNote::operator=(MArticleEx& article) {
  // No subject is written, since Outlook derives a note's subject from its body.
  WriteSubjectAndBody(article, false);
  SaveAndLink(article);
  return *this;
}

// ---------------------------------------------------------------------------
// Article side.

namespace {

// Opens what the item's readers take beyond its properties; false when there is
// nothing to read.
bool OpenMessage(IDispatch* item, wMapi::CMapiMsgStore* store, std::unique_ptr<CItemMessage>& msg) {
  if (!item) return false;
  msg = std::make_unique<CItemMessage>(item, store);
  return !msg->IsNull();
}

// The current user's member article becomes a participant with the answer accepted.
void JoinCurrentUser(MArticleEx& article) {
  QelDataMan::MManagerEx* man = article.GetPManEx();
  if (!man) return;
  QelDataMan::MThemeExPtr theme = man->GetCurrentTheme();
  if (!theme.get()) return;
  QelDataMan::MRoleExPtr role = theme->GetCurrentRole();
  if (!role.get()) return;
  QelDataMan::MArticleExPtr member = role->GetContact();
  if (!member.get()) return;
  QelDataMan::MArticleCol participants;
  participants.Initialize(man, queryMembers, article.ArtID, qcdEventParticips);
  QelDataMan::MArticleEnumPtr present = participants.GetEnumerator();
  // Someone already among the participants is left as found, so reading the same appointment again
  // does not replace an earlier answer with accepted.
  while (present->MoveNext())
    if (present->GetCurrent()->ArtID == member->ArtID) return;
  participants.Add(*member);
  QelDataMan::CEvent(&article).SetAcceptParticipation(member->ArtID, apAccepted);
}

}  // namespace

CTask& CTask::operator=(IDispatchPtr item) {
  // An error part way skips Finish, so this read then neither sets the link nor calls Update, and
  // the caller gets no exception.
  try {
    std::unique_ptr<CItemMessage> msg;
    if (!OpenMessage(item.GetInterfacePtr(), m_store, msg)) return *this;
    MArticleEx& article = *GetPArt();
    IDispatch* it = item.GetInterfacePtr();
    article.SetTitleUser(SubjectOneLine(Text(Get(it, u"Subject"))));
    MergeBody(article, msg->GetBody());
    SetDueDate(COutlookTask::Convert(DateOf(it, u"DueDate")));
    SetStartDate(COutlookTask::Convert(DateOf(it, u"StartDate")));
    // Names already in the article win over those of the message; the two fields are filled only
    // while empty.
    if (GetResponse().IsEmpty()) SetResponse(msg->GetCreatorName());
    if (GetAssigned().IsEmpty()) SetAssigned(msg->GetFrom());
    const VyxTaskStatus status = CTaskStatus(static_cast<OlTaskStatus>(static_cast<long>(Get(it, u"Status"))));
    if (!CTaskStatus::IsEqual(status, GetStatus())) SetStatus(status);
    SetPriority(CTaskPriority(static_cast<OlImportance>(static_cast<long>(Get(it, u"Importance")))));
    Finish(article, EntryIdOf(it));
  } catch (...) {
    LogCaughtError("outlook integration: reading a task");
  }
  return *this;
}

CAppointment& CAppointment::operator=(IDispatchPtr item) {
  try {
    std::unique_ptr<CItemMessage> msg;
    if (!OpenMessage(item.GetInterfacePtr(), m_store, msg)) return *this;
    MArticleEx& article = *GetPArt();
    IDispatch* it = item.GetInterfacePtr();
    article.SetTitleUser(SubjectOneLine(Text(Get(it, u"Subject"))));
    MergeBody(article, msg->GetBody());
    // Start and end keep their time of day, unlike task dates, which are cut to whole days.
    SetStartTime(DateOf(it, u"Start"));
    SetEndTime(DateOf(it, u"End"));
    SetLocation(Text(Get(it, u"Location")));
    SetPrivate((static_cast<long>(Get(it, u"Sensitivity")) & 2) != 0);
    SetBusyStatus(CAppointmentBusyStatus(static_cast<OlBusyStatus>(static_cast<long>(Get(it, u"BusyStatus")))));
    Finish(article, EntryIdOf(it));
    // Joining comes after Finish, so an error in it is logged but leaves the article and its link
    // stored.
    JoinCurrentUser(article);
  } catch (...) {
    LogCaughtError("outlook integration: reading an appointment");
  }
  return *this;
}

CComment& CComment::operator=(IDispatchPtr item) {
  try {
    std::unique_ptr<CItemMessage> msg;
    if (!OpenMessage(item.GetInterfacePtr(), m_store, msg)) return *this;
    MArticleEx& article = *GetPArt();
    // Read once because the title is made from it too; the item's own Subject is not used.
    const CString body = msg->GetBody();
    article.SetTitleUser(KelmirSharedStaff::GetCommentTitle(body));
    MergeBody(article, body);
    Finish(article, EntryIdOf(item.GetInterfacePtr()));
  } catch (...) {
    LogCaughtError("outlook integration: reading a note");
  }
  return *this;
}

}  // namespace OutlookWrap
