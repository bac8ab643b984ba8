/*
 * Turns reply, forward and new-message actions into requests to the host's main window, and works
 * out subjects and addresses for e-mail replies. The request functions fill a local request and
 * pass it down to Send; on the way SendAccepted reduces the window's answer, or a thrown
 * mySTL::Error, to a bool, while one VoxCreate overload hands the answer back as a window handle.
 * A reply or forward by article id first reads the article through WithArticle. The address
 * functions send nothing and build on each other, from one address in a text up to the recipient
 * list. No state is kept between calls.
 */
#include "kelmirshare/services/DefItemEvents.h"

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/foundation/CaughtErrors.h"
#include "kelmirshare/foundation/MessageBoxes.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "kelmirshare/services/ManLight.h"

using namespace QelDataMan;
using gShowFloatWndInit::CNewMessageRequest;

namespace {

constexpr int kStrReplyPrefix = 2249;
constexpr int kStrForwardPrefix = 2152;
// Property read from the current role's contact to leave the user's own address out of a reply to
// all.
constexpr long kPropEmailAddress = 5;

// Sends the request to the host's main window; its answer.
LRESULT Send(const CNewMessageRequest& request) {
  // Only the address of the request travels, and its fields are themselves pointers to the
  // caller's text, article or lists. All of it is sure to exist only until this call returns.
  return KelmirShare::SendMessageQelShareMainWnd(gShowFloatWndInit::kNewMessageRequest,
                                                 reinterpret_cast<WPARAM>(&request), 0);
}

bool SendAccepted(const CNewMessageRequest& request) {
  try {
    // Zero and negative answers both count as refusal.
    return Send(request) > 0;
  } catch (const mySTL::Error&) {
    return false;
  }
}

// A request with a text or with linked articles.
bool SendText(const char16_t* text, gShowFloatWndInit::Type kind) {
  CNewMessageRequest request;
  request.text = text;
  request.kind = kind;
  return SendAccepted(request);
}

bool SendLinks(const std::vector<long>& articleIds, gShowFloatWndInit::Type kind) {
  CNewMessageRequest request;
  request.articles = &articleIds;
  request.kind = kind;
  return SendAccepted(request);
}

// The message read from the theme's collection of all kinds, then the action on it.
template <typename Action>
bool WithArticle(long articleId, MManagerEx& man, Action action) {
  try {
    MArticleExPtr article = man.GetArticles(queryAll)->Read(articleId);
    // The smart pointer holds the article until the action has returned, so the request may carry
    // its bare address. An article that was not found gives false without running the action.
    return article.get() && action(*article);
  } catch (const mySTL::Error&) {
    return false;
  }
}

bool IsPossibleMessages(MManagerEx& man, bool tell) {
  try {
    const bool possible = CVyxManLight(man).IsPossibleShare();
    // The user is told only when the check itself says no; a check that throws gives false with no
    // message box.
    if (!possible && tell) ShowInfo(VoxDefEvent::kNoMessagesText);
    return possible;
  } catch (const mySTL::Error&) {
    return false;
  }
}

}  // namespace

namespace VoxDefEvent {

bool VoxOnReplyAgain(MArticleEx& message, bool replyAll) {
  CNewMessageRequest request;
  request.replyAll = replyAll;
  request.article = &message;
  request.kind = gShowFloatWndInit::tVoxReply;
  return SendAccepted(request);
}

bool VoxOnReplyAgain(long articleId, bool replyAll, MManagerEx& man) {
  return WithArticle(articleId, man, [&](MArticleEx& a) { return VoxOnReplyAgain(a, replyAll); });
}

bool VoxOnForward(MArticleEx& message) {
  CWaitCursorScope wait;
  CNewMessageRequest request;
  request.article = &message;
  request.kind = gShowFloatWndInit::tVoxForward;
  return SendAccepted(request);
}

bool VoxOnForward(long articleId, MManagerEx& man) {
  return WithArticle(articleId, man, [](MArticleEx& a) { return VoxOnForward(a); });
}

bool VoxCreate(const std::vector<long>& articleIds) { return SendLinks(articleIds, gShowFloatWndInit::tVoxNew); }

bool VoxCreate(const char16_t* text) { return SendText(text, gShowFloatWndInit::tVoxNew); }

// Bypasses SendAccepted because the caller needs the answer itself as a handle, so a mySTL::Error
// from the send reaches the caller, also through the two overloads below.
HWND VoxCreate(const std::vector<long>& roleIds, const std::vector<long>& articleIds) {
  CNewMessageRequest request;
  request.recipients = &roleIds;
  request.articles = &articleIds;
  request.kind = gShowFloatWndInit::tVoxNew;
  return reinterpret_cast<HWND>(Send(request));
}

bool VoxCreate(const std::vector<long>& roleIds, long articleId) {
  const HWND window = VoxCreate(roleIds, std::vector<long>{articleId});
  // Null and -1 both mean that no window was opened.
  return window != nullptr && window != reinterpret_cast<HWND>(-1);
}

bool VoxCreate(long roleId, long articleId) { return VoxCreate(std::vector<long>{roleId}, articleId); }

bool SMSCreate(const char16_t* number) { return SendText(number, gShowFloatWndInit::tSMSNew); }

bool IsPosCreateVOX(MManagerEx& man, bool tell) { return IsPossibleMessages(man, tell); }

}  // namespace VoxDefEvent

namespace EmailDefEvent {

bool IsPosCreate(MManagerEx& man, bool tell) { return IsPossibleMessages(man, tell); }

bool EMailCreate(MArticleEx& mail, gShowFloatWndInit::Type kind) {
  CNewMessageRequest request;
  request.article = &mail;
  request.kind = kind;
  return SendAccepted(request);
}

bool EMailCreate(const char16_t* address) { return SendText(address, gShowFloatWndInit::tEMailNew); }

bool EMailCreateWithLinks(const std::vector<long>& articleIds) {
  return SendLinks(articleIds, gShowFloatWndInit::tEMailNew);
}

bool EMailCreateWithLinks(long articleId) { return EMailCreateWithLinks(std::vector<long>{articleId}); }

CString EMailAddSubjectPrefix(const char16_t* subject, const CString& prefix) {
  const CString text(subject ? subject : u"");
  // The comparison ignores case, so a prefix is not stacked on repeated replies: with the prefix
  // "Re:", "RE: Plan" stays as it is and "Plan" becomes "Re: Plan". A null subject is treated as
  // empty.
  if (text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0) return text;
  return prefix + u" " + text;
}

CString EMailMakeReplySubject(const char16_t* subject) {
  return EMailAddSubjectPrefix(subject, CStringResource(kStrReplyPrefix));
}

CString EMailMakeForwardSubject(const char16_t* subject) {
  // This resource is read as an array, and its first entry is the prefix that gets added.
  return EMailAddSubjectPrefix(subject, CStringResArray(kStrForwardPrefix)[0]);
}

CString EMailGetReplyedAuthorEMail(const char16_t* text) {
  CString address(text ? text : u"");
  // Square brackets are looked for before angle brackets, separately for each end. "Ann [abc]" has
  // start 4 and end 8, so Mid(5, 3) yields "abc". If either end is missing, the whole text is
  // checked as the address.
  int start = address.Find(u'[');
  if (start < 0) start = address.Find(u'<');
  int end = address.Find(u']');
  if (end < 0) end = address.Find(u'>');
  if (start >= 0 && end >= 0) {
    address = address.Mid(start + 1, end - start - 1);
    address.Trim();
  }
  // An empty result is how callers learn that the text held no valid address.
  return ValidateEmail(address) ? address : CString();
}

CString EMailGetReplyedAuthorEMail(const CEmail& mail) {
  try {
    return EMailGetReplyedAuthorEMail(mail.GetSender());
  } catch (const mySTL::Error&) {
    return CString();
  }
}

CString EMailGetReplyedAllRecipients(const CEmail& mail) {
  CString list;
  auto append = [&list](const CString& address) {
    if (!list.IsEmpty()) list += u"; ";
    list += address;
  };
  // The sender goes first and is added before the try block below, so a failure while reading the
  // recipients still leaves it in the list.
  const CString sender = EMailGetReplyedAuthorEMail(mail);
  if (!sender.IsEmpty()) append(sender);
  try {
    CString own;
    MRoleExPtr role = mail.GetPArt()->GetThemeEx()->GetCurrentRole();
    // Without a role or contact, own stays empty and filters nothing, since empty addresses are
    // dropped anyway.
    if (role.get()) {
      MArticleExPtr contact = role->GetContact();
      if (contact.get()) own = contact->GetValue(kPropEmailAddress);
    }
    const std::u16string recipients = mail.GetRecipient().Str();
    size_t start = 0;
    while (start < recipients.size()) {
      // Splits at each single separator, so "a; b" gives "a", an empty piece between the semicolon
      // and the space, and "b"; the empty piece is dropped below. The last piece runs to the end
      // of the string, and start then passes the size, which ends the loop.
      size_t stop = recipients.find_first_of(u";, ", start);
      if (stop == std::u16string::npos) stop = recipients.size();
      const CString address = EMailGetReplyedAuthorEMail(recipients.substr(start, stop - start).c_str());
      if (!address.IsEmpty() && address != own) append(address);
      start = stop + 1;
    }
  } catch (const mySTL::Error&) {
    LogCaughtError("default item events: listing the events");
    // the list so far
  }
  return list;
}

}  // namespace EmailDefEvent
