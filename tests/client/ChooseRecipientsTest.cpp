// Recipients of internal messages and participants of events, over a data manager
// logged into a shared theme with members, member cards and contacts (offscreen):
// the recipients text read into members, SMS contacts, numbers and addresses (with
// the choice among several of one name), what a message stores of them, the
// recipients dialog with the ways each recipient is reached, and the participants
// dialog of the event window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "client/EventPage.h"
#include "client/EventParticipantsDlg.h"
#include "client/FloatPageWnd.h"
#include "client/VoxRecipients.h"
#include "client/VoxWnd.h"
#include "kelmirshare/controls/html/HtmlEdit.h"
#include "kelmirshare/controls/input/ColorCombo.h"
#include "kelmirshare/controls/lists/ListViewCtrl.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Message.h"
#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/services/OpenedThemeCache.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "platform/win/controls/ControlStore.h"
#include "tests/client/ArticleWndInput.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/quandel/CallChannelTestSupport.h"
#include "tests/ui/ModalSteps.h"

namespace {

using kel::test::Fmt;
using kel::test::ModalSteps;
using namespace QelDataMan;

// Exercises how recipients of a message and participants of an event are chosen, from typed text
// to stored rows and open windows. SetUp seeds a theme with members, cards and contacts and logs
// in again, so each case starts from data the manager has just read. Recipient lists mix two kinds
// of id: a positive one is a member's role, a negative one is the negated article id of a card or
// contact reached by SMS. Modal dialogs are driven by steps armed before the call that opens them,
// message boxes are recorded instead of shown, and opened windows live in the fixture until
// TearDown.
class ChooseRecipientsTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    kel::test::ManLightTestBase::SetUp();
    mia = AddRole(theme, u"Mia Kern", false, group);
    mike = AddRole(theme, u"Mike Dorn", false, group);
    desk = AddRole(theme, u"desk@example.org", false, group);
    hidden = AddRole(theme, u"Mila Hidden", false, group);
    // The flag is written straight into the table, so it has to come before the Relog() below,
    // which lets the manager start from the changed rows.
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID IN (%d, %d, %d, %d, %d)", static_cast<int>(me),
            static_cast<int>(other), static_cast<int>(mia), static_cast<int>(mike), static_cast<int>(desk)));
    // A member hidden from sharing is offered nowhere.
    Sql(Fmt(u"UPDATE Role SET IsPersonal=3 WHERE RoleID=%d", static_cast<int>(hidden)));
    // The user's own card and Mike's carry neither number nor address, so those two can be reached
    // by a message only. The hidden member's card does have a number, which lets the cases show
    // that an SMS to it still works.
    own = Card(u"Me Myself", me, CString(), CString());
    miaCard = Card(u"Mia Kern", mia, u"+491701111111", u"mia@example.org");
    mikeCard = Card(u"Mike Dorn", mike, CString(), CString());
    hiddenCard = Card(u"Mila Hidden", hidden, u"+491703333333", CString());
    // The contacts differ in what they can be reached by: Ann has a number only, Cid an address
    // only, Dee nothing. The two Bobs share one name with different numbers, which is what forces
    // a choice by name.
    ann = Contact(u"Ann Lee", u"+491702222222", CString());
    bob1 = Contact(u"Bob Ray", u"+491704444444", CString());
    bob2 = Contact(u"Bob Ray", u"+491705555555", CString());
    cid = Contact(u"Cid Moss", CString(), u"cid@example.org");
    dee = Contact(u"Dee Park", CString(), CString());
    Relog();
    // The cache is global and outlives a single case, so it is pointed at this case's manager and
    // emptied; entries left by an earlier case would otherwise be found here.
    OpenedThemeGlobalCache::GetCache().SetVyxMan(&man);
    OpenedThemeGlobalCache::GetCache().Clean();
  }
  void TearDown() override {
    // The windows were created with a pointer to the manager, so they go first, while it is still
    // there. The global cache is detached next, before the base class takes the session down.
    wnds.clear();
    OpenedThemeGlobalCache::GetCache().SetVyxMan(nullptr);
    OpenedThemeGlobalCache::GetCache().Clean();
    kel::test::ManLightTestBase::TearDown();
  }
  // A member's card: the member article the role made.
  long Card(const CString& name, long role, const CString& mobile, const CString& email) {
    // An empty number or address is not written at all, so the card then has no such property
    // instead of an empty one.
    MArticleEx card = MakeArticle(artMember, name);
    if (!mobile.IsEmpty()) card.PutValue(propHandy, mobile);
    if (!email.IsEmpty()) card.PutValue(propEMail, email);
    card.Update();
    // The role enters the card only here: the creator is what ties the card to its member. It
    // needs the id, so the card is stored first.
    SetCreator(card.GetID(), role);
    return card.GetID();
  }
  // Built like a card but with no creator set, so it belongs to no member. The recipient lists
  // refer to it by its negated id.
  long Contact(const CString& name, const CString& mobile, const CString& email) {
    MArticleEx contact = MakeArticle(artContact, name);
    if (!mobile.IsEmpty()) contact.PutValue(propHandy, mobile);
    if (!email.IsEmpty()) contact.PutValue(propEMail, email);
    contact.Update();
    return contact.GetID();
  }
  // The string ids of the boxes shown: a box is known by the chunks of its format
  // between the arguments, in order.
  std::vector<UINT> Boxes(std::initializer_list<UINT> known = {1042, 1066, 1553, 1576}) const {
    // Checks that the fixed parts of a format occur in the text in order, skipping what the
    // arguments put between them. For "No %s in %s." and "No Bob in list.": "No " is found at 0, "
    // in " at 6 and "." at 14, so it matches.
    auto matches = [](const CString& text, CString format) {
      int at = 0;
      while (!format.IsEmpty()) {
        const int arg = format.Find(u'%');
        const CString chunk = arg < 0 ? format : format.Left(arg);
        const int found = text.Find(chunk, at);
        // The first chunk must stand at the very start of the text; later ones may be anywhere
        // after the previous chunk. Text after the last chunk is not looked at.
        if (found < 0 || (at == 0 && found != 0)) return false;
        at = found + chunk.GetLength();
        // Two characters are skipped for each argument, the percent sign and the one after it, so
        // a format with longer placeholders would not be matched properly.
        format = arg < 0 ? CString() : format.Mid(arg + 2);
      }
      return true;
    };
    std::vector<UINT> ids;
    for (const auto& b : boxes.Boxes()) {
      // A box that fits none of the known formats is still listed, as 0, so an unexpected box
      // makes a comparison fail instead of vanishing. If several formats fit, the last one in the
      // known list wins.
      UINT id = 0;
      for (UINT k : known)
        if (matches(CString(b.text.c_str()), CStringResource(k))) id = k;
      ids.push_back(id);
    }
    return ids;
  }
  // Each message is offered to the open windows in the order they were opened, and the first that
  // handles it ends the search. Keyboard handling done in PreTranslateMessage is reached this way.
  void Pump() {
    kel::test::PumpThroughFilters([this](MSG* msg) {
      return std::any_of(wnds.begin(), wnds.end(), [msg](const auto& w) { return w->PreTranslateMessage(msg); });
    });
  }
  template <class Wnd>
  Wnd& Open(long id) {
    bool created = false;
    // The window is kept in wnds, so the returned reference stays good until TearDown. An id of 0
    // opens a window for a new item.
    Wnd& wnd = kel::test::KeepCreated<Wnd>(wnds, &created, id, &man);
    EXPECT_TRUE(created);
    Pump();
    return wnd;
  }
  // A stored, published event with the participants and their answers.
  long EventWith(const std::vector<std::pair<long, VyxEventAcceptParticip>>& who) {
    MArticleExPtr event = man.GetArticles(queryEvents)->New();
    event->SetTitleUser(u"Review");
    event->SetSharedStateUser(shrPublished);
    // The event must be stored before participants are added, since the relations below are made
    // to its id.
    event->Update();
    MArticleCol participants;
    participants.Initialize(&man, queryContacts | queryMembers, event->GetID(), qcdEventParticips);
    for (const auto& [id, answer] : who) {
      MArticleEx participant(&man, id);
      // The contact or card exists already, so only its relation to the event is added. The answer
      // is then recorded on the event under the same id.
      participants.Add(participant, MArticleCol::addRelationOnly);
      QelDataMan::CEvent(event.get()).SetAcceptParticipation(id, answer);
    }
    return event->GetID();
  }
  // Returns the first column in the order shown, duplicates included. Cases that do not care about
  // the order sort the result themselves.
  static std::vector<CString> Rows(HWND list) {
    MListViewCtrl view(list);
    std::vector<CString> rows;
    for (int i = 0; i < view.GetItemCount(); ++i) rows.push_back(view.GetItemText(i, 0));
    return rows;
  }
  // Sends only the notification a click would cause. The button's own check state does not change
  // and a disabled button is not held back, so callers set or test those themselves.
  static void Press(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }
  // The row of the data alone selected, as a click leaves it.
  static void Select(HWND list, long data) {
    MListViewCtrl view(list);
    const long row = view.FindItemByData(data);
    // A fatal assertion leaves only this helper, not the test that called it: the failure is
    // recorded and the caller's steps go on with the old selection.
    ASSERT_GE(row, 0) << data;
    // A state of 0 under the selected mask clears the row. Without this pass a multiple selection
    // could remain, and an add would take more than the one row meant.
    for (int i = 0; i < view.GetItemCount(); ++i) view.SetItemState(i, 0, LVIS_SELECTED);
    view.SelectItem(static_cast<int>(row));
  }

  // Role ids, used with a positive sign in the recipient lists.
  long mia = 0, mike = 0, desk = 0, hidden = 0;
  // Article ids of cards and contacts: negated in the recipient lists, positive in the
  // participants of an event.
  long own = 0, hiddenCard = 0, miaCard = 0, mikeCard = 0, ann = 0, bob1 = 0, bob2 = 0, cid = 0, dee = 0;
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after the recorder it points to, so it is destroyed first and the service is never
  // left pointing at a dead recorder.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  // Answers the requests to the background manager (indexing, synchronising) at once.
  kel::test::CaptureServer manager;
  std::vector<std::unique_ptr<CFloatWndBase>> wnds;
};

// ---- the recipients text

TEST_F(ChooseRecipientsTest, TheTextIsReadIntoMembersSmsContactsNumbersAndAddressesAndWrittenBackInItsLongForm) {
  const CString role = CVoxRecipientsEdit::SmsRoleSuffix(), sms = CVoxRecipientsEdit::SmsSuffix();
  // The expected texts below spell this suffix out, so a different one is reported here once
  // instead of in many of the cases.
  ASSERT_EQ(role, CString(u"(+SMS)"));
  // What a choice among several does: -1 none expected (a choice shown fails the
  // case), 0 cancel, else the item data of the row picked.
  struct Case {
    const char* what;
    CString typed;
    long pick;
    bool ok;
    // Compared in order and with sign: "Mia Kern+!" gives {mia, -miaCard}, the member for the
    // message and her card for the SMS.
    std::vector<long> ids;
    std::vector<CString> numbers, emails;
    CString written;
    std::vector<UINT> boxes;
  } cases[] = {
      {"two members, the second with an SMS to its card", u"Other, Mia Kern (+sms)", -1, true,
       {other, mia, -miaCard}, {}, {}, u"Other; Mia Kern(+SMS); ", {}},
      {"the short role suffix is written long", u"Mia Kern+!", -1, true, {mia, -miaCard}, {}, {}, u"Mia Kern(+SMS); ", {}},
      {"a contact's SMS by part of its name", u"Ann!", -1, true, {-ann}, {}, {}, u"Ann Lee(SMS); ", {}},
      {"a name that is no member is a contact's SMS", u"ann lee", -1, true, {-ann}, {}, {}, u"Ann Lee(SMS); ", {}},
      {"a number is kept normalised, an address as it is", u"+49 170 7654321; bob@example.org", -1, true, {},
       {u"+49 17 076 54321"}, {u"bob@example.org"}, u"+49 17 076 54321; bob@example.org; ", {}},
      {"a name that is also an address is the member", u"desk@example.org", -1, true, {desk}, {}, {},
       u"desk@example.org; ", {}},
      {"the beginning of several members' names asks which", u"Mi", mike, true, {mike}, {}, {}, u"Mike Dorn; ", {}},
      {"a member picked from the choice goes without its card", u"Mi+!", mia, true, {mia}, {}, {},
       u"Mia Kern(+SMS); ", {}},
      {"several contacts of the name are refused silently", u"Bob Ray", -1, false, {}, {}, {}, u"Bob Ray; ", {}},
      {"with the SMS suffix the choice is offered", u"Bob Ray!", -bob2, true, {-bob2}, {}, {},
       u"Bob Ray (SMS); ", {}},
      {"after a cancelled choice nothing more is told", u"Bob Ray!; nobody", 0, false, {}, {}, {},
       u"Bob Ray!; nobody; ", {}},
      {"an unknown name is told and stays to be mended", u"Other; nobody", -1, false, {other}, {}, {},
       u"Other; nobody; ", {1042}},
      {"the user is no recipient of the own message", u"Me", -1, false, {}, {}, {}, u"Me; ", {1042}},
      {"a member hidden from sharing is reached by an SMS to the card only", u"Mila Hidden", -1, true, {-hiddenCard},
       {}, {}, u"Mila Hidden(SMS); ", {}},
      {"a national number without a country code is told", u"0170 1234567", -1, false, {}, {}, {}, u"0170 1234567; ",
       {1553}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder belongs to the fixture, so boxes of the previous row would be counted for this
    // one.
    boxes.Clear();
    CVoxRecipientsEdit edit(&man);
    CString written;
    bool asked = false;
    // Armed before Parse because the choice is modal: Parse does not return until the steps have
    // closed it.
    ModalSteps choose([&](HWND dialog) {
      asked = true;
      // Both 0 and -1 end in a cancel. For -1 the dialog was not expected, so closing it keeps the
      // test from hanging, and the check of asked below reports it. An SMS row such as -bob2 lies
      // below -1 and is picked.
      if (c.pick > 0 || c.pick < -1) {
        Select(GetDlgItem(dialog, CSelectRolesDlg::kList), c.pick);
        Press(dialog, IDOK);
      } else {
        Press(dialog, IDCANCEL);
      }
    });
    // A false result does not mean nothing was read. For "Other; nobody" the list holds other, box
    // 1042 is shown, and both names stay in the written text.
    EXPECT_EQ(edit.Parse(c.typed, true, &written), c.ok);
    EXPECT_EQ(asked, c.pick != -1) << "the choice among several";
    EXPECT_EQ(edit.Ids(), c.ids);
    // The digits are kept and only regrouped: "+49 170 7654321" becomes "+49 17 076 54321".
    EXPECT_EQ(edit.Numbers(), c.numbers);
    EXPECT_EQ(edit.Emails(), c.emails);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(ChooseRecipientsTest, TheListsAreWrittenAsTextMembersFirstAndARolesCardJoinedToIt) {
  CVoxRecipientsEdit edit(&man);
  // The order is mixed on purpose. The members keep their order among themselves, Mia before
  // Other; her card is folded into her name as a suffix, and Ann, who has no member in the list,
  // follows them.
  edit.SetIds({-ann, mia, other, -miaCard});
  edit.Numbers().push_back(u"+49 17 076 54321");
  edit.Emails().push_back(u"bob@example.org");
  EXPECT_EQ(edit.WriteText(), CString(u"Mia Kern(+SMS); Other; Ann Lee(SMS); +49 17 076 54321; bob@example.org; "));
  EXPECT_TRUE(edit.HasSmsRecipients());
  // Replaces the ids and the numbers by this single number. Surrounding blanks go, but the
  // grouping stays as given, unlike that of a number read by Parse.
  edit.SetSmsNumber(u" +49 170 1 ");
  EXPECT_EQ(edit.Ids(), std::vector<long>{});
  EXPECT_EQ(edit.Numbers(), std::vector<CString>{u"+49 170 1"});
  // Emptied first, because HasOnlyEmails() is to be asked with neither ids nor numbers in the
  // lists.
  edit.Clear();
  edit.Emails().push_back(u"bob@example.org");
  EXPECT_TRUE(edit.HasOnlyEmails());
  EXPECT_FALSE(edit.HasSmsRecipients());
}

TEST_F(ChooseRecipientsTest, AMessageKeepsOneRowPerRecipientMemberAndLosesTheRowsOfMembersTakenOff) {
  MArticleEx message = MakeArticle(artVOX, u"Note", shrOnHold, u"text");
  Relog();
  MArticleEx stored(&man, message.GetID());
  // Counted in the table itself, so a duplicate row shows even if the objects in memory would hide
  // it.
  auto rows = [&](long role) {
    return Count(Fmt(u"SELECT Count(*) FROM Permission WHERE ArtID=%d AND RoleID=%d", static_cast<int>(message.GetID()),
                     static_cast<int>(role)));
  };
  auto smsContacts = [&] {
    std::vector<long> ids;
    for (MArticleEnumPtr all = CMessage(&stored).GetSMSRecipients()->GetEnumerator(); all->MoveNext();)
      ids.push_back(all->GetCurrent()->GetID());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  CVoxRecipientsEdit edit(&man);
  edit.SetIds({other, mia, -ann, -miaCard});
  edit.Numbers().push_back(u"+49 17 076 54321");
  edit.Emails().push_back(u"bob@example.org");
  // A copy taken before the saves, to prove that applying the lists to a message does not reorder
  // or shorten them.
  const std::vector<long> listed = edit.Ids();
  // The second round saves the same lists again; the counts must stay at 1, so a save has to find
  // the existing row of a role instead of adding another.
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    edit.ApplyPermissions(stored, static_cast<VyxFlowControlType>(0));
    edit.ApplySmsRecipients(stored);
    // Both Apply calls work on the message object, and this Update follows them before the table
    // is counted.
    CMessage(&stored).Update();
    EXPECT_EQ(rows(other), 1);
    EXPECT_EQ(rows(mia), 1);
    EXPECT_EQ(PermissionOf(message.GetID(), mia), 17);
    EXPECT_EQ(edit.Ids(), listed) << "the window's own list is not changed by a save";
  }
  std::vector<long> expected{ann, miaCard};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(smsContacts(), expected);
  // Read through a new object, so the address comes from what was stored and not from the one just
  // edited.
  MArticleEx reread(&man, message.GetID());
  EXPECT_EQ(CMessage(&reread).GetEmails(), CString(u"bob@example.org"));

  // Other taken off, a read receipt asked for: one row left, with the receipt; Ann no
  // longer gets an SMS.
  edit.SetIds({mia, -miaCard});
  // SetIds replaced the ids only, so Other and Ann are now absent from the list. Applying it must
  // remove Other's row, not merely skip it.
  edit.ApplyPermissions(stored, static_cast<VyxFlowControlType>(4));
  edit.ApplySmsRecipients(stored);
  CMessage(&stored).Update();
  EXPECT_EQ(rows(other), 0);
  VyxFlowControlType flow{};
  GetEffectivePermission(&man, message.GetID(), mia, &flow);
  // Only the bit asked for is tested, so other flow flags on the row do not matter.
  EXPECT_EQ(static_cast<long>(flow) & 4, 4);
  EXPECT_EQ(smsContacts(), std::vector<long>{miaCard});
}

TEST_F(ChooseRecipientsTest, TheRecipientsOfAStoredMessageLeaveOutTheAuthorAndWhenAskedTheUser) {
  MArticleEx message = MakeArticle(artVOX, u"Theirs", shrPublished, u"text");
  // With Other as creator the message counts as received, which is what makes the author differ
  // from the user in the cases below.
  SetCreator(message.GetID(), other);
  Relog();
  MArticleEx stored(&man, message.GetID());
  // The rows a message received from Other holds: the author's and its recipients'.
  for (long role : {me, mia, other}) {
    MPermissionEx row(&man);
    // The row is tied to the message first, then given its role, then stored; each role gets a row
    // object of its own.
    stored.GetPermissions()->New(row);
    row.InitRole(role, static_cast<VyxPermissionType>(17));
    row.Update();
  }
  CVoxRecipientsEdit sms(&man);
  sms.SetIds({-ann});
  sms.Numbers().push_back(u"+49 17 076 54321");
  sms.ApplySmsRecipients(stored);
  CMessage(&stored).Update();
  auto sorted = [](std::vector<long> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  struct Case {
    // With 0 everything is loaded except the author: me, mia, -ann and the number. loadRolesOnly
    // drops Ann and the number, and loadNotMine drops the user as well.
    long flags;
    // What the lists hold before loading. With loadKeepLists they are added to, so {other} becomes
    // {other, mia}; Other is there because he was kept, not because the author was loaded.
    std::vector<long> before;
    std::vector<long> ids;
    size_t numbers;
  } cases[] = {
      {0, {}, sorted({me, mia, -ann}), 1},
      {CVoxRecipientsEdit::loadRolesOnly, {}, sorted({me, mia}), 0},
      {CVoxRecipientsEdit::loadRolesOnly | CVoxRecipientsEdit::loadNotMine, {}, {mia}, 0},
      {CVoxRecipientsEdit::loadRolesOnly | CVoxRecipientsEdit::loadKeepLists | CVoxRecipientsEdit::loadNotMine, {other},
       sorted({other, mia}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CVoxRecipientsEdit edit(&man);
    edit.SetIds(c.before);
    edit.LoadFromMessage(stored, c.flags);
    EXPECT_EQ(sorted(edit.Ids()), c.ids);
    EXPECT_EQ(edit.Numbers().size(), c.numbers);
  }
}

TEST_F(ChooseRecipientsTest, AnSmsGoesOnlyToNumbersThatCanTakeIt) {
  MArticleEx broken(&man, ann);
  // Ann's number is overwritten with one too short to be used, so a list that is otherwise fine
  // fails because of her alone.
  broken.PutValue(propHandy, u"12");
  broken.Update();
  struct Case {
    std::vector<long> ids;
    std::vector<CString> numbers;
    bool ok;
    UINT box;
  } cases[] = {
      {{-miaCard}, {u"+49 17 076 54321"}, true, 0},
      {{-miaCard, -ann}, {}, false, 1066},
      // Without a default country code the check itself warns first.
      {{}, {u"0170 1234567"}, false, 1553},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    boxes.Clear();
    CVoxRecipientsEdit edit(&man);
    edit.SetIds(c.ids);
    edit.Numbers() = c.numbers;
    EXPECT_EQ(edit.CheckSmsNumbers(true), c.ok);
    // Only the last box is compared, with 0 standing for none shown.
    EXPECT_EQ(boxes.Boxes().empty() ? 0u : Boxes().back(), c.box);
  }
}

// ---- the recipients dialog

TEST_F(ChooseRecipientsTest, TheDialogOffersMembersAndReachableContactsAndRewritesTheListsOnOk) {
  CVoxRecipientsEdit edit(&man);
  edit.SetIds({mia, -miaCard});
  // The first address is Cid's and is listed under his name; the second belongs to nobody and is
  // listed as it is.
  edit.Emails() = {u"cid@example.org", u"x@example.org"};
  edit.Numbers() = {u"+49 17 076 54321"};
  CVoxRecipientsDlg dialog(man, edit);
  std::vector<CString> candidates, chosenBefore, chosenAfter;
  CString cidTip, miaTip;
  bool askedWays = false;
  // The rows and tips are copied out here because the controls exist only while the dialog is
  // open; they are compared after DoModal.
  ModalSteps steps([&](HWND d) {
    HWND list = GetDlgItem(d, CRecipientsBaseDlg::kCandidates), chosen = GetDlgItem(d, CRecipientsBaseDlg::kRecipients);
    candidates = Rows(list);
    chosenBefore = Rows(chosen);
    MListViewCtrl view(list);
    // The ways a candidate is reached: e-mail in column 1, SMS in column 2.
    const long cidRow = view.FindItemByData(-cid), miaRow = view.FindItemByData(mia);
    // An image index of 0 or more means the way exists, a negative one that it does not. Cid has
    // an address but no number; Mia's card has a number.
    EXPECT_GE(view.GetSubItemImage(cidRow, 1), 0);
    EXPECT_LT(view.GetSubItemImage(cidRow, 2), 0);
    EXPECT_GE(view.GetSubItemImage(miaRow, 2), 0);
    cidTip = CString(kel::win::controls::ListViewInfoTip(list, static_cast<int>(cidRow), 1).c_str());
    // Mia's card does have an address, yet as a member she is not offered the e-mail way, so her
    // tip in this column is expected to be empty.
    miaTip = CString(kel::win::controls::ListViewInfoTip(list, static_cast<int>(miaRow), 1).c_str());
    // Ann has a mobile number only: added at once as an SMS.
    Select(list, -ann);
    Press(d, CRecipientsBaseDlg::kAdd);
    // Mike has neither: a message.
    Select(list, mike);
    Press(d, CRecipientsBaseDlg::kAdd);
    // Other Bob: a message or an SMS, the ways dialog asks; SMS alone is chosen.
    Select(list, -bob1);
    Press(d, CRecipientsBaseDlg::kAdd);
    {
      // These steps are armed only around adding Mia, who can get a message or an SMS. The Bob
      // added just before ends up as -bob1, an SMS, without them.
      ModalSteps ways([&](HWND w) {
        askedWays = true;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, CVoxRecipientKindDlg::kEmail)));
        // Setting a check by message sends no notification, so the press after it is what makes
        // the dialog look at its boxes again and enable or disable OK.
        SendDlgItemMessageW(w, CVoxRecipientKindDlg::kMessage, BM_SETCHECK, BST_UNCHECKED, 0);
        Press(w, CVoxRecipientKindDlg::kMessage);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDOK))) << "nothing checked";
        SendDlgItemMessageW(w, CVoxRecipientKindDlg::kSms, BM_SETCHECK, BST_CHECKED, 0);
        Press(w, CVoxRecipientKindDlg::kSms);
        Press(w, IDOK);
      });
      Select(list, mia);
      Press(d, CRecipientsBaseDlg::kAdd);
    }
    chosenAfter = Rows(chosen);
    Press(d, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  std::sort(candidates.begin(), candidates.end());
  EXPECT_EQ(candidates, (std::vector<CString>{u"Ann Lee", u"Bob Ray", u"Bob Ray", u"Cid Moss", u"Mia Kern",
                                              u"Mike Dorn", u"Other", u"desk@example.org"}))
      << "no Dee (neither address nor number), no user, no hidden member";
  EXPECT_EQ(chosenBefore, (std::vector<CString>{u"Mia Kern", u"Mia Kern", u"Cid Moss", u"x@example.org",
                                                u"+49 17 076 54321"}));
  EXPECT_TRUE(askedWays);
  // Five rows grow to eight, by Ann, Mike and one Bob. Choosing the SMS for Mia again must not add
  // a second row for her.
  EXPECT_EQ(chosenAfter.size(), chosenBefore.size() + 3) << "Mia's SMS was there already";
  EXPECT_EQ(cidTip, CString(u"E-mail - double-click to send it this way\nCid Moss"));
  EXPECT_EQ(miaTip, CString()) << "a cell without a way has no tip";
  std::vector<long> ids = edit.Ids();
  std::sort(ids.begin(), ids.end());
  std::vector<long> expected{mia, -miaCard, -ann, mike, -bob1};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  // Cid was shown by name, but OK must write his address back, not the name.
  EXPECT_EQ(edit.Emails(), (std::vector<CString>{u"cid@example.org", u"x@example.org"}));
  EXPECT_EQ(edit.Numbers(), std::vector<CString>{u"+49 17 076 54321"});
}

TEST_F(ChooseRecipientsTest, TheListTypeIsKeptInTheDatabaseAndCancelKeepsTheRecipients) {
  struct Case {
    // Serves both as the index in the combo box and as the value expected in the database: 1 lists
    // members, 2 contacts.
    int type;
    std::vector<CString> candidates;
  } cases[] = {{1, {u"Mia Kern", u"Mike Dorn", u"Other", u"desk@example.org"}},
               {2, {u"Ann Lee", u"Bob Ray", u"Bob Ray", u"Cid Moss"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CVoxRecipientsEdit edit(&man);
    edit.SetIds({other});
    CVoxRecipientsDlg dialog(man, edit);
    std::vector<CString> rows;
    ModalSteps steps([&](HWND d) {
      HWND combo = GetDlgItem(d, CRecipientsBaseDlg::kType);
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c.type), 0);
      // CB_SETCURSEL does not notify the parent, so the change is announced by hand; without it
      // the list would keep its former rows.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CRecipientsBaseDlg::kType, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      rows = Rows(GetDlgItem(d, CRecipientsBaseDlg::kCandidates));
      Press(d, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.candidates);
    // The fallback of -1 equals neither type, so a property that was not written cannot pass for a
    // kept one.
    EXPECT_EQ(man.GetPropL(CVoxRecipientsDlg::kListTypeProp, -1), c.type);
    EXPECT_EQ(edit.Ids(), std::vector<long>{other});
  }
}

TEST_F(ChooseRecipientsTest, TheMessageWindowsRecipientsButtonRewritesTheFieldAndGivesTheKeyboardToTheText) {
  CVoxWnd& wnd = Open<CVoxWnd>(0);
  HWND button = wnd.Pane().GetDlgItem(CVoxWnd::kRecipientsButton);
  ASSERT_TRUE(IsWindowEnabled(button));
  SetWindowTextW(wnd.GetRecipientsEdit(), u"Other");
  // Armed before the button command is sent, since that SendMessage returns only after the dialog
  // has been closed.
  ModalSteps steps([&](HWND d) {
    EXPECT_EQ(Rows(GetDlgItem(d, CRecipientsBaseDlg::kRecipients)), std::vector<CString>{u"Other"}) << "what was typed";
    Select(GetDlgItem(d, CRecipientsBaseDlg::kCandidates), -ann);
    Press(d, CRecipientsBaseDlg::kAdd);
    Press(d, IDOK);
  });
  SendMessageW(wnd.Pane().m_hWnd, WM_COMMAND, MAKEWPARAM(CVoxWnd::kRecipientsButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  Pump();
  // The checks inside the steps run only if the dialog opened, so this shows that they were
  // reached at all.
  EXPECT_TRUE(steps.Ran());
  EXPECT_EQ(kel::test::WindowTextOf(wnd.GetRecipientsEdit()), CString(u"Other; Ann Lee(SMS); "));
  EXPECT_TRUE(IsWindowVisible(wnd.Pane().GetDlgItem(CVoxWnd::kSender))) << "an SMS recipient shows the sender";
  EXPECT_TRUE(wnd.IsModified());
  HWND focus = GetFocus();
  HWND editor = wnd.GetEditor()->m_hWnd;
  // The editor may give the focus to a window inside it, so both the editor and its children are
  // accepted.
  EXPECT_TRUE(focus == editor || IsChild(editor, focus)) << "the keyboard is in the text";
}

// ---- the participants of an event

TEST_F(ChooseRecipientsTest, TheParticipantsDialogKeepsWhatIsCheckedAcrossTheListModesAndTheModePerTheme) {
  CFloatEventWnd& wnd = Open<CFloatEventWnd>(0);
  CEventPage& page = wnd.GetPage();
  HWND button = page.GetDlgItem(CEventPage::kChooseParticipants);
  ASSERT_TRUE(IsWindowEnabled(button));
  // Starts with one participant known by card and one that is plain text. The text has no row in
  // the list, so it must get through the dialog untouched.
  page.Participants().SetText({static_cast<int>(own)}, CString(u"the caterer"));
  // The rows as shown after each change of mode (the checked ones first, then by
  // surname), and the row checked then.
  struct Step {
    long mode;
    // Read before this step's check is set. In mode 0 the checked ones come as Kern, Lee, Myself,
    // then the rest from Dorn to Ray: Mia and Ann, checked in different modes, are both still
    // checked.
    std::vector<CString> rows;
    long check;
  };
  const Step script[] = {
      // Other has no card, so no row; the user's own card is checked, on top.
      {1, {u"Me Myself", u"Mike Dorn", u"Mia Kern"}, miaCard},
      {2, {u"Ann Lee", u"Cid Moss", u"Dee Park", u"Bob Ray", u"Bob Ray"}, ann},
      {0, {u"Mia Kern", u"Ann Lee", u"Me Myself", u"Mike Dorn", u"Cid Moss", u"Dee Park", u"Bob Ray", u"Bob Ray"}, 0},
  };
  std::vector<std::vector<CString>> seen;
  ModalSteps steps([&](HWND d) {
    HWND list = GetDlgItem(d, CSelectRolesDlg::kList), combo = GetDlgItem(d, CEventParticipantsDlg::kMode);
    for (const Step& s : script) {
      ComboBoxReg_SetCurSel(combo, CEventParticipantsDlg::kModes, static_cast<int>(s.mode));
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CEventParticipantsDlg::kMode, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      seen.push_back(Rows(list));
      if (s.check) {
        MListViewCtrl view(list);
        view.SetCheckState(static_cast<int>(view.FindItemByData(s.check)), TRUE);
      }
    }
    Press(d, IDOK);
  });
  ASSERT_TRUE(page.ChooseParticipants());
  // Fatal, because the loop below indexes seen by the steps of the script and the other way round.
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], script[i].rows) << "mode " << script[i].mode;
  std::vector<int> ids;
  std::list<CString> texts;
  page.Participants().GetItems(ids, texts);
  std::sort(ids.begin(), ids.end());
  std::vector<int> expected{static_cast<int>(own), static_cast<int>(miaCard), static_cast<int>(ann)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(texts, std::list<CString>{u"the caterer"}) << "the free text stays";
  EXPECT_TRUE(IsWindowEnabled(page.GetDlgItem(CEventPage::kAnswer))) << "the user takes part";
  // The mode left selected last is the one kept, and it is kept in the theme's settings.
  EXPECT_EQ(man.GetCurrentTheme()->GetSettingL(CEventParticipantsDlg::kModeSetting), 0);

  // Cancelled, the mode is kept all the same; the field stays as it was.
  ModalSteps cancel([&](HWND d) {
    HWND combo = GetDlgItem(d, CEventParticipantsDlg::kMode);
    EXPECT_EQ(ComboBoxReg_GetCurSel(combo, CEventParticipantsDlg::kModes), CString(u"0")) << "the theme's mode";
    // No CBN_SELCHANGE is sent this time, yet the setting is expected to be 2 after the cancel.
    // The list still shows mode 0, where the first row is a checked one, so unchecking it is a
    // real change that has to be dropped.
    ComboBoxReg_SetCurSel(combo, CEventParticipantsDlg::kModes, 2);
    MListViewCtrl(GetDlgItem(d, CSelectRolesDlg::kList)).SetCheckState(0, FALSE);
    Press(d, IDCANCEL);
  });
  EXPECT_FALSE(page.ChooseParticipants());
  EXPECT_EQ(man.GetCurrentTheme()->GetSettingL(CEventParticipantsDlg::kModeSetting), 2);
  page.Participants().GetItems(ids, texts);
  // The list still held three ids from the first reading, so this also requires GetItems to refill
  // it: appending would give six.
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ChooseRecipientsTest, AReadOnlyEventsDialogShowsTheAnswersAndRefusesEveryChangeOfTheChecks) {
  const long id = EventWith({{own, apAccepted}, {miaCard, apDecline}, {mikeCard, apUndef}});
  // Done once the participants are stored, and before the new login that makes the session see the
  // changed rights.
  MakeReadOnlyForMe(id);
  Relog();
  CFloatEventWnd& wnd = Open<CFloatEventWnd>(id);
  CEventPage& page = wnd.GetPage();
  ASSERT_TRUE(page.IsReadOnly());
  ASSERT_TRUE(IsWindowEnabled(page.GetDlgItem(CEventPage::kChooseParticipants))) << "the participants can be seen";
  struct Row {
    long card;
    int answerImage;  // -1 none
  } const rows[] = {{own, 71}, {miaCard, 55}, {mikeCard, 70}};
  std::vector<std::pair<long, int>> images;
  // Both start with the value that fails, so steps that never ran cannot pass.
  bool checkAllShown = true, refused = false;
  ModalSteps steps([&](HWND d) {
    MListViewCtrl list(GetDlgItem(d, CSelectRolesDlg::kList));
    for (const Row& r : rows) images.emplace_back(r.card, list.GetSubItemImage(list.FindItemByData(r.card), 1));
    checkAllShown = IsWindowVisible(GetDlgItem(d, CSelectRolesDlg::kCheckAll)) != FALSE;
    const int mia = static_cast<int>(list.FindItemByData(miaCard));
    list.SetCheckState(mia, FALSE);
    // Read back right after the attempt: the list itself must turn the change down, not just leave
    // it out on OK.
    refused = list.GetCheckState(mia) != FALSE;
    Press(d, IDOK);
  });
  // OK still counts as a confirmed choice for a read-only event; what matters is that Mia is a
  // participant afterwards as before.
  ASSERT_TRUE(page.ChooseParticipants());
  for (const Row& r : rows) EXPECT_NE(std::find(images.begin(), images.end(), std::make_pair(r.card, r.answerImage)), images.end()) << r.card;
  EXPECT_FALSE(checkAllShown);
  EXPECT_TRUE(refused) << "a check of a read-only event stays";
  EXPECT_TRUE(page.Participants().IsSelect(miaCard));
}

TEST_F(ChooseRecipientsTest, TheMeetingIsOfferedOnAStoredEventWithOthersTakingPart) {
  struct Case {
    const char* what;
    std::vector<long> participants;  // none: a new event
    bool stored;
    bool offered;
  } cases[] = {
      {"a new event", {}, false, false},
      {"the user alone", {own}, true, false},
      {"the user and another", {own, miaCard}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<long, VyxEventAcceptParticip>> who;
    for (long p : c.participants) who.emplace_back(p, apAccepted);
    // An event that is not stored has the id 0, which opens the window on a new one, so its empty
    // participant list is not used.
    const long id = c.stored ? EventWith(who) : 0;
    CFloatEventWnd& wnd = Open<CFloatEventWnd>(id);
    // The page's own answer is compared with the button's visibility and its enabled state, so
    // none of the three may drift from the others.
    EXPECT_EQ(wnd.GetPage().IsMeetingOffered(), c.offered);
    HWND meeting = wnd.GetPage().GetDlgItem(CEventPage::kMeeting);
    EXPECT_EQ(IsWindowVisible(meeting) != FALSE, c.offered);
    EXPECT_EQ(IsWindowEnabled(meeting) != FALSE, c.offered);
  }
}

}  // namespace

namespace {

// The contacts a message goes to as an SMS are its recipients, not articles related
// to it: the related-articles pane leaves them out, and they stay recipients. The
// same holds for the participants of an event.
TEST_F(ChooseRecipientsTest, TheSmsContactsOfAMessageAndAnEventsParticipantsAreNotAmongItsRelatedArticles) {
  MArticleEx message = MakeArticle(artVOX, u"Note", shrOnHold, u"text");
  const long note = MakeArticle(artComment, u"Agenda").GetID();
  Relog();
  MArticleEx stored(&man, message.GetID());
  CVoxRecipientsEdit edit(&man);
  edit.SetIds({mia, -ann});
  edit.ApplyPermissions(stored, static_cast<VyxFlowControlType>(0));
  edit.ApplySmsRecipients(stored);
  CMessage(&stored).Update();
  // Now both Ann and the note are related to the message. The pane must tell them apart and list
  // the note alone, while the recipients field still names Ann.
  MArticleBase::CreateRelation(&man, message.GetID(), note, relReferedBy, CString());
  CVoxWnd& wnd = Open<CVoxWnd>(message.GetID());
  EXPECT_EQ(wnd.Pane().Relations().GetArticles(), std::vector<long>{note});
  EXPECT_EQ(kel::test::WindowTextOf(wnd.GetRecipientsEdit()), CString(u"Mia Kern; Ann Lee(SMS); "));

  // The same for an event: own and ann are its participants, the note its only related article.
  const long event = EventWith({{own, apAccepted}, {ann, apUndef}});
  MArticleBase::CreateRelation(&man, event, note, relReferedBy, CString());
  CFloatEventWnd& eventWnd = Open<CFloatEventWnd>(event);
  EXPECT_EQ(eventWnd.GetPage().Relations().GetArticles(), std::vector<long>{note});
  EXPECT_TRUE(eventWnd.GetPage().Participants().IsSelect(ann));
}

}  // namespace

namespace {

// The recipients field completes the members' names (not the user's, not a hidden
// member's) and the mobile numbers as they are typed; the list takes Enter, Esc
// hides it without closing the window, and the keyboard stays in the field.
TEST_F(ChooseRecipientsTest, TheRecipientsFieldCompletesMembersAndMobileNumbers) {
  CVoxWnd& wnd = Open<CVoxWnd>(0);
  HWND field = wnd.GetRecipientsEdit();
  kel::test::TypeIntoField(field, "Mi");
  Pump();
  // "Mi" begins the names of both Mia and Mike, so there is something to offer. Fatal, because the
  // keys sent next are meant for the list.
  ASSERT_TRUE(wnd.Completion().IsVariantsVisible());
  EXPECT_EQ(GetFocus(), field);
  // Esc hides the list; the window stays.
  QTest::keyClick(kel::qtui::WidgetOf(field), Qt::Key_Escape);
  Pump();
  EXPECT_FALSE(wnd.Completion().IsVariantsVisible());
  EXPECT_FALSE(wnd.IsClosing());
  EXPECT_EQ(GetFocus(), field);
  // Continues the text left in the field to "Mik", which brings the list back after Esc and leaves
  // Mike as the only member that fits.
  kel::test::TypeIntoField(field, "k");
  Pump();
  ASSERT_TRUE(wnd.Completion().IsVariantsVisible());
  QTest::keyClick(kel::qtui::WidgetOf(field), Qt::Key_Return);
  Pump();
  EXPECT_EQ(kel::test::WindowTextOf(field), CString(u"Mike Dorn; "));
  EXPECT_EQ(GetFocus(), field);
  // Typed after "Mike Dorn; ", so only the part behind the separator may be matched. Of the stored
  // numbers just Ann's goes on with 222 after +49170.
  kel::test::TypeIntoField(field, "+49170222");
  Pump();
  ASSERT_TRUE(wnd.Completion().IsVariantsVisible()) << "Ann's mobile number";
  // Tab takes the offered number too, instead of moving the focus on. The number is inserted as
  // the contact holds it, without regrouping.
  QTest::keyClick(kel::qtui::WidgetOf(field), Qt::Key_Tab);
  Pump();
  EXPECT_EQ(kel::test::WindowTextOf(field), CString(u"Mike Dorn; +491702222222; "));
  EXPECT_EQ(GetFocus(), field);
  // Mila is the only member whose name begins this way, so a list shown here could only come from
  // offering the hidden one.
  kel::test::TypeIntoField(field, "Mila");
  Pump();
  EXPECT_FALSE(wnd.Completion().IsVariantsVisible()) << "a member hidden from sharing is not offered";
}

}  // namespace
