// The default item events of every front end: requests to the host's shared main
// window to open a new internal message, SMS or e-mail (message 2358, the request
// passed by address for the time of the send), and the reply and forward subjects
// and recipients of an e-mail.
#pragma once

#include <vector>

#include "platform/text/CString.h"
#include "platform/win/WinTypes.h"

namespace QelDataMan {
class CEmail;
class MArticleEx;
class MManagerEx;
}  // namespace QelDataMan

namespace gShowFloatWndInit {
enum Type : long {
  tVoxReply = 0,
  tVoxForward = 1,
  tVoxNew = 2,
  tSMSNew = 3,
  tEMailNew = 4,  // with an article: reply to it
  tEMailReplyAll = 5,
  tEMailForward = 6,
};

// What the main window receives by address in WPARAM of message 2358.
struct CNewMessageRequest {
  bool replyAll = false;
  const char16_t* text = nullptr;
  const std::vector<long>* articles = nullptr;
  const std::vector<long>* recipients = nullptr;
  QelDataMan::MArticleEx* article = nullptr;
  Type kind = tVoxReply;
};

inline constexpr UINT kNewMessageRequest = 2358;
}  // namespace gShowFloatWndInit

namespace VoxDefEvent {
// The box saying that messages need a theme shared through a server.
inline constexpr int kNoMessagesText = 1049;
bool VoxOnReplyAgain(QelDataMan::MArticleEx& message, bool replyAll);
bool VoxOnReplyAgain(long articleId, bool replyAll, QelDataMan::MManagerEx& man);
bool VoxOnForward(QelDataMan::MArticleEx& message);
bool VoxOnForward(long articleId, QelDataMan::MManagerEx& man);
bool VoxCreate(const std::vector<long>& articleIds);
bool VoxCreate(const char16_t* text);
// The new message window (-1 when no main window is registered).
HWND VoxCreate(const std::vector<long>& roleIds, const std::vector<long>& articleIds);
bool VoxCreate(const std::vector<long>& roleIds, long articleId);
bool VoxCreate(long roleId, long articleId);
bool SMSCreate(const char16_t* number);
// Whether messages can be created (sharing is possible in the theme); box
// kNoMessagesText when not and asked to tell.
bool IsPosCreateVOX(QelDataMan::MManagerEx& man, bool tell);
}  // namespace VoxDefEvent

namespace EmailDefEvent {
bool IsPosCreate(QelDataMan::MManagerEx& man, bool tell);
bool EMailCreate(QelDataMan::MArticleEx& mail, gShowFloatWndInit::Type kind);
bool EMailCreate(const char16_t* address);
bool EMailCreateWithLinks(const std::vector<long>& articleIds);
bool EMailCreateWithLinks(long articleId);
// The subject with the prefix and a blank in front, unless it begins with the prefix
// (without regard to case).
CString EMailAddSubjectPrefix(const char16_t* subject, const CString& prefix);
CString EMailMakeReplySubject(const char16_t* subject);
CString EMailMakeForwardSubject(const char16_t* subject);
// The address in a sender text ("Name <a@b.c>", "[a@b.c]" or the address alone);
// empty when it is no valid address.
CString EMailGetReplyedAuthorEMail(const char16_t* text);
CString EMailGetReplyedAuthorEMail(const QelDataMan::CEmail& mail);
// The sender first, then every recipient but the user's own address, joined by "; ".
CString EMailGetReplyedAllRecipients(const QelDataMan::CEmail& mail);
}  // namespace EmailDefEvent
