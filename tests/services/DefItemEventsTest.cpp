// Default item events: reply and forward subjects, the addresses of a reply, and the
// requests the host's main window receives.
#include <gtest/gtest.h>

#include "kelmirshare/controls/Validators.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/foundation/ShareModule.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/DefItemEvents.h"
#include "platform/win/Window.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

// Checks the mail and message helpers in two ways. Pure text functions, which build subjects, pick
// out addresses and validate them, run through tables of input and expected result. Reply-to-all
// needs a database with a member article, so it uses a fixture. The create functions are tested
// from the receiving end: a window is registered as the main window, its procedure copies each
// request into a global list, and the test compares that list in call order.
TEST(DefItemEvents, APrefixIsAddedOnceWhateverItsCase) {
  struct Case {
    const char16_t* subject;
    const char16_t* result;
  } cases[] = {
      {u"Offer", u"Re: Offer"},        {u"Re: Offer", u"Re: Offer"}, {u"RE: Offer", u"RE: Offer"},
      {u"re:Offer", u"re:Offer"},      {u"", u"Re: "},              {u"Reply", u"Re: Reply"},
  };
  // An existing prefix is recognised without regard to case or a following blank and is left as
  // written. "Reply" merely starts with the same letters and has no colon, so it becomes "Re:
  // Reply".
  for (const Case& c : cases) EXPECT_EQ(EmailDefEvent::EMailAddSubjectPrefix(c.subject, u"Re:"), CString(c.result));
  const CString reply = EmailDefEvent::EMailMakeReplySubject(u"Offer");
  // Replying to a reply must not pile up prefixes.
  EXPECT_EQ(EmailDefEvent::EMailMakeReplySubject(reply), reply);
  EXPECT_EQ(EmailDefEvent::EMailMakeForwardSubject(u"Offer"), CStringResArray(2152)[0] + u" Offer");
}

// The address is looked for between angle or square brackets and stripped of blanks; without a
// complete pair the whole text is the candidate. A candidate that is no valid address gives an
// empty result, as with "exa_mple.org", whose underscore is not allowed after the at sign.
TEST(DefItemEvents, TheSenderAddressIsTakenFromItsMarks) {
  struct Case {
    const char16_t* text;
    const char16_t* address;
  } cases[] = {
      {u"Anna Berg <anna@example.org>", u"anna@example.org"},
      {u"Anna Berg [ anna@example.org ]", u"anna@example.org"},
      {u"  anna@example.org ", u"anna@example.org"},
      {u"Anna <anna@example.org", u""},  // a start mark without an end: tested whole
      {u"Anna Berg", u""},
      {u"<not an address>", u""},
      {u"<a_b@exa_mple.org>", u""},
      {u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EmailDefEvent::EMailGetReplyedAuthorEMail(c.text), CString(c.address)) << CString(c.text).ToUtf8();
}

// The table pins the limits: exactly one at sign, no inner blank, a dot in the domain, an
// underscore only before the at sign. The last part has 2 to 4 letters, so "de" and "info" pass
// while "c" and "infos" fail.
TEST(DefItemEvents, EmailAddressRules) {
  struct Case {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"a@b.de", true},     {u" a@b.de ", true},   {u"a@b.c", false},       {u"a@b.infos", false},
      {u"ab.de", false},     {u"a@b@c.de", false},  {u"a_b@c.de", true},     {u"a@b_c.de", false},
      {u"a b@c.de", false},  {u"a@bde", false},     {u"", false},            {u"x-y.z@q-r.info", true},
  };
  for (const Case& c : cases) {
    // Each case gets its own variable because ValidateEmail can change the text it is given; the
    // check of empty below depends on that.
    CString text(c.text);
    EXPECT_EQ(ValidateEmail(text), c.valid) << CString(c.text).ToUtf8();
  }
  CString empty(u"   ");
  // With the second argument true an empty text is accepted, and blanks alone count as empty.
  EXPECT_TRUE(ValidateEmail(empty, true));
  EXPECT_TRUE(empty.IsEmpty());
}

class ReplyAllTest : public kel::test::ManLightTestBase {};

TEST_F(ReplyAllTest, ReplyToAllListsTheSenderFirstAndLeavesOutTheOwnAddress) {
  QelDataMan::MArticleEx member = MakeArticle(QelDataMan::artMember, u"Me");
  member.PutValue(5L, CString(u"me@example.org"));
  member.Update();
  // Makes the current user the creator of the member article, which ties the address entered above
  // to that user.
  SetCreator(member.GetID(), me);
  QelDataMan::MArticleEx mail = MakeArticle(QelDataMan::artEmail, u"Offer");
  QelDataMan::CEmail facade(&mail);
  facade.SetSender(u"Me Myself <me@example.org>");
  facade.SetRecipient(u"ben@example.org; me@example.org,<cleo@example.org> ME@example.org");
  EXPECT_EQ(EmailDefEvent::EMailGetReplyedAllRecipients(facade),
            CString(u"me@example.org; ben@example.org; cleo@example.org; ME@example.org"));
}

// The main window receives the request by address while the send lasts.
struct Seen {
  gShowFloatWndInit::Type kind;
  bool replyAll;
  std::u16string text;
  std::vector<long> articles, recipients;
};
std::vector<Seen> g_seen;
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != gShowFloatWndInit::kNewMessageRequest) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const auto* r = reinterpret_cast<const gShowFloatWndInit::CNewMessageRequest*>(wParam);
  // The lists and the text are copied because the request is reached by address only during the
  // send. Null pointers become an empty text or list.
  g_seen.push_back({r->kind, r->replyAll, r->text ? r->text : u"", r->articles ? *r->articles : std::vector<long>{},
                    r->recipients ? *r->recipients : std::vector<long>{}});
  return 77;
}

TEST(DefItemEvents, RequestsReachTheMainWindowWithTheirKind) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"DefItemEventsMain";
  RegisterClassExW(&wc);
  // The handle is registered by its address, so the variable is static and stays valid for as long
  // as it is registered.
  static HWND main = CreateWindowExW(0, u"DefItemEventsMain", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  KelmirShare::InitKelmirShareMainWnd(&main);
  g_seen.clear();
  EXPECT_TRUE(VoxDefEvent::VoxCreate(std::vector<long>{4, 5}));
  EXPECT_TRUE(VoxDefEvent::SMSCreate(u"+49 89 1"));
  EXPECT_TRUE(EmailDefEvent::EMailCreate(u"a@b.de"));
  EXPECT_TRUE(EmailDefEvent::EMailCreateWithLinks(9L));
  EXPECT_TRUE(VoxDefEvent::VoxCreate(3L, 9L));
  // Stops the test here if a request is missing, since the lines below index the list.
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[0].kind, gShowFloatWndInit::tVoxNew);
  EXPECT_EQ(g_seen[0].articles, (std::vector<long>{4, 5}));
  EXPECT_EQ(g_seen[1].kind, gShowFloatWndInit::tSMSNew);
  EXPECT_EQ(g_seen[1].text, u"+49 89 1");
  EXPECT_EQ(g_seen[2].kind, gShowFloatWndInit::tEMailNew);
  EXPECT_EQ(g_seen[3].articles, std::vector<long>{9});
  EXPECT_EQ(g_seen[4].recipients, std::vector<long>{3});
  // The window is unregistered before it is destroyed, so no request can go to a dead handle and
  // the next call finds no main window.
  KelmirShare::InitKelmirShareMainWnd(nullptr);
  EXPECT_FALSE(VoxDefEvent::VoxCreate(u"x"));  // no main window
  DestroyWindow(main);
}

}  // namespace
