// The members pane's member menu and Skype: the menu lists the themes on the default
// server in which the member has a role and starts a new internal message shared with
// that role; the Skype item and column exist only where Skype is installed, a Skype
// cell is marked only for a member with a Skype name, and a double click on it calls;
// other menu commands go to the pane.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <algorithm>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/InstantMember.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "platform/dao/JetEscape.h"
#include "platform/win/controls/CommCtrl.h"
#include "quandel/InstMembersDlg.h"
#include "quandel/InstThread.h"
#include "platform/qtui/Presenter.h"
#include "quandel/MembersPane.h"
#include "tests/datamanager/DataManTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/support/RecordingMenuService.h"

namespace kel::test {
namespace {

using namespace QelDataMan;

// Runs a real CMembersPane on a temporary database and reads its list, menus and dialog back
// through window messages. SetUp stores themes, roles, member cards and two instant members, then
// starts InstThread with their states. Make installs the hooks and creates the pane, so a test
// calls it before using the list. Calls and new messages that the pane starts land in the calls
// and sent vectors instead of leaving the test. The hooks, InstThread and the Instant option are
// shared by the process, so TearDown resets them.
class MembersPaneMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    man.Open(CString::FromUtf8(path));
    Sql(u"INSERT INTO Servers (Name, Server) VALUES ('s', 'team.example.com')");
    // The row just inserted becomes the default server. Alpha and Beta lie on its host, while
    // Other lies elsewhere and must be left out of the menu and the candidates.
    man.PutProp(propDefServer, QueryValue(Db(), u"SELECT Max(ServerID) FROM Servers").Long());
    alpha = AddTheme(u"Alpha", u"https://team.example.com");
    beta = AddTheme(u"Beta", u"https://team.example.com");
    const long other = AddTheme(u"Other", u"https://elsewhere.example.com");
    // Account 7 gets a role in all three themes, so only the server can keep Other out of the
    // menu. Alpha's role is kept because the new message must name exactly that one.
    roleAlpha = AddRole(alpha, 7);
    AddRole(beta, 7);
    AddRole(other, 7);
    // This is the only card with a Skype name, and it keeps the default title "member", which is
    // the name the editor later offers for account 7.
    AddMemberCard(alpha, roleAlpha, u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Ann\r\nX-SKYPE:ann.doe\r\nEND:VCARD");
    // Accounts 11 and 15 have cards but are not stored as instant members; 11 can be added in the
    // editor, while 15 belongs to the other server.
    AddMemberCard(beta, AddRole(beta, 11), u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cole;Cleo\r\nEND:VCARD", u"Cleo Cole");
    AddMemberCard(other, AddRole(other, 15), u"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Far;Fay\r\nEND:VCARD", u"Fay Far");
    // Bob's account 9 has no role and no card, which makes him the member without a Skype name.
    for (auto [account, name] : {std::pair<long, const char16_t*>{7, u"Ann"}, {9, u"Bob"}}) {
      MInstantMemberEx member(&man);
      MInstMemberCol(&man).New(member);
      member.SetAccountID(account);
      member.SetName(name);
      member.Update();
    }
    InstThread::Create();
    // The second number of each pair is the state: 1 puts the member in the online group, 0 in the
    // offline one.
    InstThread::Get()->SetMembers({{7, 1}, {9, 1}});
    WriteAppLong(u"Options", u"Instant", 1);
    parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 220, 300, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The pane's window goes before its parent, and the hooks are cleared afterwards because their
    // lambdas hold this fixture's address.
    if (pane && pane->m_hWnd && IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    pane.reset();
    DestroyWindow(parent);
    CMembersPane::SetHooks({});
    InstThread::Delete();
    WriteAppLong(u"Options", u"Instant", 0);
  }
  void Make(bool skype) {
    CMembersPane::Hooks hooks;
    hooks.skypeInstalled = [skype] { return skype; };
    hooks.skypeCall = [this](const CString& name) { calls.push_back(name); };
    hooks.sendViewInit = [this](long theme, const CString& document) { sent.emplace_back(theme, document); };
    // The hooks must be set before the pane is created, since creation decides whether there is a
    // Skype column.
    CMembersPane::SetHooks(hooks);
    pane = std::make_unique<CMembersPane>(man);
    ASSERT_NE(pane->Create(parent), nullptr);
  }
  kel::dao::Database& Db() { return *man.GetDatabase()->GetDatabase(); }
  void Sql(const CString& sql) { Db().Execute(sql); }
  // Adds the theme row first and then sets its server, because AddThemeRow is given only a name.
  // The server is a full address with its scheme, whereas the Servers table holds the bare host.
  long AddTheme(const CString& name, const CString& server) {
    const long id = AddThemeRow(Db(), name);
    CString sql;
    sql.Format(u"UPDATE Themes SET Server=%s WHERE ThemeID=%d", dao::QuoteText(server).GetString(), static_cast<int>(id));
    Sql(sql);
    return id;
  }
  long AddRole(long theme, long account) {
    CString sql;
    sql.Format(u"INSERT INTO Role (RoleTheme, RoleName, AccountID) VALUES (%d, 'r', %d)", static_cast<int>(theme),
               static_cast<int>(account));
    Sql(sql);
    // The new role is found as the highest RoleID, which holds as long as ids grow and nothing
    // else inserts in between.
    return QueryValue(Db(), u"SELECT Max(RoleID) FROM Role").Long();
  }
  // Builds a member card from three rows: the article, whose title serves as the member's name, a
  // ModInfo row that ties it to the role through ModCreator, and property 75 with the card's text.
  // The role's AccountID then leads from the card to the account.
  void AddMemberCard(long theme, long role, const CString& card, const CString& title = u"member") {
    CString sql;
    sql.Format(u"INSERT INTO Article (ArtTheme, ArtType, ArtTitle, ArtHidden) VALUES (%d, 14, %s, 0)",
               static_cast<int>(theme), dao::QuoteText(title).GetString());
    Sql(sql);
    const long art = QueryValue(Db(), u"SELECT Max(ArtID) FROM Article").Long();
    sql.Format(u"INSERT INTO ModInfo (ModThemeID, ModType, ModEntID, ModEntType, ModCreator) VALUES (%d, 1, %d, 1, %d)",
               static_cast<int>(theme), static_cast<int>(art), static_cast<int>(role));
    Sql(sql);
    sql.Format(u"INSERT INTO ArtPropertyValue (ArtID, PropID, PropValueS) VALUES (%d, 75, %s)", static_cast<int>(art),
               dao::QuoteText(card).GetString());
    Sql(sql);
  }
  HWND List() { return GetDlgItem(pane->m_hWnd, CMembersPane::kList); }
  // Selects the member's row; its index.
  int Select(const char16_t* name) {
    // The first pass selects the matching row and deselects the others, so one member at most is
    // selected; the second finds its index. A member of a closed group has no row, so the result
    // is -1, as it is for an unknown name.
    WTL::CListViewCtrl view(List());
    for (int i = 0; i < view.GetItemCount(); ++i) {
      CString text;
      view.GetItemText(i, 1, text);
      view.SetItemState(i, text == name ? LVIS_SELECTED | LVIS_FOCUSED : 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    for (int i = 0; i < view.GetItemCount(); ++i) {
      CString text;
      view.GetItemText(i, 1, text);
      if (text == name) return i;
    }
    return -1;
  }
  int NameImage(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = 1;
    // Preset to -1 so that an image the list does not report is not mistaken for image 0, the
    // closed expander.
    item.iImage = -1;
    SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  int SkypeImage(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = CMembersPane::kSkypeColumn;
    item.iImage = -1;
    SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }

  std::string path = NewDatabaseFile("memberspane");
  MManagerEx man;
  long alpha = 0, beta = 0, roleAlpha = 0;
  HWND parent = nullptr;
  std::unique_ptr<CMembersPane> pane;
  std::vector<CString> calls;
  std::vector<std::pair<long, CString>> sent;
};

TEST_F(MembersPaneMenu, TheThemesOfTheMemberStartANewMessageSharedWithHisRole) {
  Make(false);
  ASSERT_GE(Select(u"Ann"), 0);
  RecordingMenuService menus;
  // A theme's command is the base number plus its ThemeID, so this answer picks Alpha, and the
  // pane must get the same theme back from the command.
  menus.Answer(CMembersPane::kFirstThemeCommand + alpha);
  pane->ShowMemberMenu(POINT{5, 5});
  ASSERT_EQ(menus.shown.size(), 1u);
  const auto& items = menus.shown[0].items;
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(items[0].popup);
  std::vector<std::u16string> themes;
  for (const auto& item : items[0].submenu) themes.push_back(item.text);
  EXPECT_EQ(themes, (std::vector<std::u16string>{u"Alpha", u"Beta"})) << "themes elsewhere and the placeholder are not offered";
  EXPECT_EQ(FindItem(items, CMembersPane::kSkypeCall), nullptr) << "no Skype here";
  EXPECT_NE(FindItem(items, 32798), nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, alpha);
  // The share is Ann's role in Alpha, not the one she has in Beta, because roles belong to a
  // theme.
  CString expected;
  expected.Format(u"<KelmirViewInit><NewItem><Type>23</Type><Share>%d</Share></NewItem></KelmirViewInit>",
                  static_cast<int>(roleAlpha));
  EXPECT_EQ(sent[0].second, expected);
  EXPECT_FALSE(pane->HasSkypeColumn());
  // The two columns are the empty first one and the name; Skype would add a third.
  EXPECT_EQ(SendMessageW(WTL::CListViewCtrl(List()).GetHeader(), HDM_GETITEMCOUNT, 0, 0), 2) << "no Skype column";
}

TEST_F(MembersPaneMenu, OtherCommandsGoToThePaneAndAHeaderHasNoMenu) {
  Make(false);
  RecordingMenuService menus;
  // A header row: no menu at all.
  WTL::CListViewCtrl(List()).SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  pane->ShowMemberMenu(POINT{5, 5});
  EXPECT_TRUE(menus.shown.empty());

  ASSERT_GE(Select(u"Bob"), 0);
  menus.Answer(32798);
  pane->ShowMemberMenu(POINT{5, 5});
  ASSERT_EQ(menus.shown.size(), 1u);
  // The command is posted to the pane, not run inside ShowMemberMenu, so the queue must be emptied
  // before its effect can be seen.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(pane->Model().Members().count(9), 0u) << "the posted remove took Bob";
  // Bob must be gone from the database too, or he would return when the pane next reads its
  // members.
  EXPECT_FALSE(MInstMemberCol(&man).Read(9).get());
}

TEST_F(MembersPaneMenu, HeadersShowTheirExpanderAndMembersTheirState) {
  // The states are set before the pane exists, so it is built with Bob already absent and needs no
  // change message.
  InstThread::Get()->SetMembers({{7, 1}, {9, 0}});
  Make(false);
  ASSERT_NE(SendMessageW(List(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0) << "bitmap 365";
  EXPECT_EQ(NameImage(0), 1) << "the open group of present members";
  EXPECT_EQ(NameImage(Select(u"Ann")), 2);
  // The absent group starts closed, so its header is the last row. Opening it adds Bob below,
  // which leaves the header's index valid for the check after the toggle.
  const int offline = WTL::CListViewCtrl(List()).GetItemCount() - 1;
  EXPECT_EQ(NameImage(offline), 0) << "the closed group of absent members";
  pane->ToggleRow(offline);
  EXPECT_EQ(NameImage(offline), 1);
  // Across this test, image 0 is a closed group, 1 an open one, 2 a present member and 3 an absent
  // one. Bob can be selected only now that his group is open.
  EXPECT_EQ(NameImage(Select(u"Bob")), 3);
}

TEST_F(MembersPaneMenu, WithSkypeAMemberWithASkypeNameIsMarkedAndCalled) {
  Make(true);
  ASSERT_TRUE(pane->HasSkypeColumn());
  const int ann = Select(u"Ann");
  ASSERT_GE(ann, 0);
  EXPECT_EQ(SkypeImage(ann), 8);
  const int bob = Select(u"Bob");
  EXPECT_NE(SkypeImage(bob), 8) << "no Skype name, no mark";

  RecordingMenuService menus;
  // An answer of 0 stands for a menu closed without a choice: its items are recorded and no
  // command follows.
  menus.Answer(0);
  pane->ShowMemberMenu(POINT{5, 5});
  ASSERT_EQ(menus.shown.size(), 1u);
  EXPECT_EQ(FindItem(menus.shown.back().items, CMembersPane::kSkypeCall), nullptr) << "Bob has no Skype name";

  Select(u"Ann");
  menus.Answer(CMembersPane::kSkypeCall);
  pane->ShowMemberMenu(POINT{5, 5});
  ASSERT_EQ(menus.shown.size(), 2u);
  EXPECT_NE(FindItem(menus.shown.back().items, CMembersPane::kSkypeCall), nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], CString(u"ann.doe"));

  // A double click on Ann's Skype cell calls too; on her name it does not.
  RECT cell{};
  // LVM_GETSUBITEMRECT takes its input in the rectangle itself: the column in top and the wanted
  // part in left.
  cell.top = CMembersPane::kSkypeColumn;
  cell.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(List(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(ann), reinterpret_cast<LPARAM>(&cell)));
  // The notification is built by hand and sent to the pane, as the list would send it to its
  // parent. Its iSubItem stays 0 for both clicks, so only ptAction tells the Skype cell from the
  // name.
  NMITEMACTIVATE activate{};
  activate.hdr.hwndFrom = List();
  activate.hdr.idFrom = CMembersPane::kList;
  activate.hdr.code = NM_DBLCLK;
  activate.iItem = ann;
  activate.ptAction = POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  pane->SendMessage(WM_NOTIFY, CMembersPane::kList, reinterpret_cast<LPARAM>(&activate));
  EXPECT_EQ(calls.size(), 2u);
  // At x 30 the point lies in the name's cell on the same row, so the count must stay at 2.
  activate.ptAction = POINT{30, (cell.top + cell.bottom) / 2};
  pane->SendMessage(WM_NOTIFY, CMembersPane::kList, reinterpret_cast<LPARAM>(&activate));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MembersPaneMenu, TheEditorOffersTheDefaultServersPeopleAndStoresTheChosenList) {
  // Bob is no candidate, since he has no card, although he is in the stored list. Account 15 is
  // missing because its only card is in the theme on the other server.
  const std::vector<CInstMembersDlg::Candidate> expected{{7, u"member"}, {11, u"Cleo Cole"}};
  EXPECT_EQ(CInstMembersDlg::ReadCandidates(man), expected) << "each account once, in account order; no other server";

  Make(false);
  // Set up before EditMembers, which does not return until the dialog is closed; these steps run
  // while it is open.
  ModalSteps steps([](HWND dialog) {
    HWND candidates = GetDlgItem(dialog, CRecipientsBaseDlg::kCandidates);
    HWND chosen = GetDlgItem(dialog, CRecipientsBaseDlg::kRecipients);
    WTL::CListViewCtrl chosenList(chosen);
    ASSERT_EQ(chosenList.GetItemCount(), 2) << "Ann and Bob";
    // Adding Ann again only selects her row; adding Cleo appends her.
    WTL::CListViewCtrl candidateList(candidates);
    // Row 0 is account 7, already chosen, and row 1 is Cleo, added once and then tried again: the
    // list goes from 2 to 3 and stays there. The candidate "member" is recognised as the stored
    // Ann, so the match goes by account and not by name.
    for (int row : {0, 1, 1}) {
      // Deselects all other rows as well, so that each Add works on a single candidate.
      for (int i = 0; i < candidateList.GetItemCount(); ++i) candidateList.SetItemState(i, i == row ? LVIS_SELECTED : 0, LVIS_SELECTED);
      SendMessageW(dialog, WM_COMMAND, CRecipientsBaseDlg::kAdd, 0);
    }
    ASSERT_EQ(chosenList.GetItemCount(), 3);
    // Bob goes.
    for (int i = 0; i < chosenList.GetItemCount(); ++i) {
      CString text;
      chosenList.GetItemText(i, 0, text);
      chosenList.SetItemState(i, text == u"Bob" ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    SendMessageW(dialog, WM_COMMAND, CRecipientsBaseDlg::kRemove, 0);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  pane->EditMembers();
  EXPECT_TRUE(steps.Ran());
  // OK makes the stored list equal to the chosen one: Ann stays, Bob is deleted and Cleo is
  // created under her card's title.
  EXPECT_TRUE(MInstMemberCol(&man).Read(7).get());
  EXPECT_FALSE(MInstMemberCol(&man).Read(9).get());
  MInstantMemberExPtr cleo = MInstMemberCol(&man).Read(11);
  ASSERT_TRUE(cleo.get());
  EXPECT_EQ(cleo->GetName(), CString(u"Cleo Cole"));
  EXPECT_EQ(pane->Model().Members().count(11), 1u) << "the pane read the list again";
  EXPECT_EQ(pane->Model().Members().count(9), 0u);
}

// The pointer over the list: a hand over the Skype column of any row, where a double
// click calls; elsewhere, and without Skype, the pane leaves the shape alone.
TEST_F(MembersPaneMenu, ThePointerIsAHandOverTheSkypeColumnOnly) {
  for (bool skype : {true, false}) {
    SCOPED_TRACE(skype ? "Skype installed" : "no Skype");
    // In the second round the first pane's window still exists and must go before Make replaces
    // the object.
    if (pane) pane->DestroyWindow();
    Make(skype);
    const int ann = Select(u"Ann"), bob = Select(u"Bob");
    RECT name{}, cell{};
    name.top = 1;
    name.left = LVIR_BOUNDS;
    SendMessageW(List(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(ann), reinterpret_cast<LPARAM>(&name));
    // Measured from the right edge of the name, because without Skype there is no third column to
    // ask for its rectangle. The same spot can then be tried in both rounds.
    const int skypeX = name.right + 8;  // where the Skype column is, when there is one
    struct Spot {
      int row, x;
      bool hand;
    } spots[] = {{ann, skypeX, skype}, {bob, skypeX, skype}, {0, skypeX, skype}, {ann, name.left + 20, false}};
    for (const Spot& spot : spots) {
      cell.top = 1;
      cell.left = LVIR_BOUNDS;
      SendMessageW(List(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(spot.row), reinterpret_cast<LPARAM>(&cell));
      POINT at{spot.x, (cell.top + cell.bottom) / 2};
      ClientToScreen(List(), &at);
      // WM_SETCURSOR carries no coordinates, so the pointer is really moved to where the pane will
      // look for it.
      SetCursorPos(at.x, at.y);
      // Back to the arrow before each spot; otherwise a hand left by the previous one would count
      // as set here.
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      const LRESULT taken = SendMessageW(List(), WM_SETCURSOR, reinterpret_cast<WPARAM>(List()),
                                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      EXPECT_EQ(GetCursor() == LoadCursorW(nullptr, IDC_HAND), spot.hand) << "row " << spot.row << " x " << spot.x;
      // A non-zero result means the pane has set the shape itself; zero leaves it to the default
      // handling.
      EXPECT_EQ(taken != 0, spot.hand);
    }
  }
}

// Group headers are drawn as their own rows: bold text in the highlight colour on the
// window's colour, right of the group's expander; member rows are drawn as list rows,
// with the member's state image in the name's cell.
TEST_F(MembersPaneMenu, GroupHeadersAreDrawnInTheHighlightColour) {
  Make(false);
  InstThread::Get()->SetMembers({{7, 1}, {9, 0}});
  // Unlike states set before creation, these change under an existing pane, so it has to be told
  // to regroup its rows.
  SendMessageW(pane->m_hWnd, CMembersPane::kMsgStatesChanged, 0, 0);
  SetWindowPos(parent, nullptr, 0, 0, 220, 300, SWP_NOZORDER | SWP_NOMOVE);
  ::SetWindowPos(pane->m_hWnd, nullptr, 0, 0, 220, 300, SWP_NOZORDER);
  WTL::CListViewCtrl view(List());
  // A selected row could be painted in the highlight colour too and would spoil the pixel counts.
  for (int i = 0; i < view.GetItemCount(); ++i) view.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  const QImage picture = GrabWindow(List());
  ASSERT_FALSE(picture.isNull());
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const QColor wanted(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight));
  // Counts the row's pixels close to the highlight colour, from x 24 on to skip the expander. The
  // three channel differences must add up to less than 60, so smoothed letter edges count too: 19
  // off in each channel gives 57 and counts, 20 gives 60 and does not.
  auto highlightPixels = [&](int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    int count = 0;
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(picture.height(), static_cast<int>(r.bottom)); ++y)
      for (int x = 24; x < std::min(picture.width(), static_cast<int>(r.right)); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - wanted.red()) + std::abs(c.green() - wanted.green()) + std::abs(c.blue() - wanted.blue()) < 60)
          ++count;
      }
    return count;
  };
  // Ann's state image (online: green) stands in her name's cell, none in column 0.
  auto greenPixels = [&](int row, int fromX, int toX) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    int count = 0;
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(picture.height(), static_cast<int>(r.bottom)); ++y)
      for (int x = fromX; x < std::min(picture.width(), toX); ++x) {
        // Green must lead red by more than 60 and blue by more than 40: (40, 160, 60) counts,
        // while a grey such as (128, 128, 128) does not.
        const QColor c = picture.pixelColor(x, y);
        if (c.green() > c.red() + 60 && c.green() > c.blue() + 40) ++count;
      }
    return count;
  };
  EXPECT_GT(greenPixels(1, 12, 40), 20) << "Ann's state image";
  EXPECT_EQ(greenPixels(1, 0, 12), 0) << "column 0 is empty";
  ASSERT_EQ(view.GetItemCount(), 3);  // Online (1), Ann, Offline (1)
  EXPECT_GT(highlightPixels(0), 20) << "the online header's text";
  EXPECT_EQ(highlightPixels(1), 0) << "Ann's row is a member row";
  EXPECT_GT(highlightPixels(2), 20) << "the offline header's text";
  CString text;
  view.GetItemText(0, 1, text);
  EXPECT_EQ(text, CString(u"Online (1)"));
}

}  // namespace
// In the right column at its narrowest (180 pixels, the pane's header frame taking 10
// on each side) the pane's links start at its left edge and fit it: the "choose the
// members" link was kept at its distance from the right edge, so it started left of
// the pane and its text was cut.
TEST_F(MembersPaneMenu, ItsLinksFitTheNarrowestColumn) {
  Make(false);
  int looked = 0;
  for (bool presence : {true, false}) {
    SCOPED_TRACE(presence);
    // The option is written before ShowMode, which then shows the link belonging to that mode.
    WriteAppLong(u"Options", u"Instant", presence ? 1 : 0);
    pane->ShowMode();
    ::MoveWindow(pane->m_hWnd, 0, 0, 160, 280, TRUE);
    for (int id : {CMembersPane::kEdit, CMembersPane::kSwitchOn}) {
      HWND link = GetDlgItem(pane->m_hWnd, id);
      // The style bit is read because IsWindowVisible also asks the parents, and the test's parent
      // window is never shown.
      if (!(::GetWindowLongW(link, GWL_STYLE) & WS_VISIBLE)) continue;  // shown in the pane's mode
      ++looked;
      RECT r{};
      ::GetWindowRect(link, &r);
      ::MapWindowPoints(nullptr, pane->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_GE(r.left, 0) << id;
      EXPECT_LE(r.right, 160) << id;
      // Its whole text: on one line, or wrapped into the lines its height holds.
      auto* label = qobject_cast<QLabel*>(kel::qtui::WidgetOf(link));
      ASSERT_NE(label, nullptr);
      // A part left of the pane's edge cannot be seen, so it is not counted as room for the text.
      const int width = r.right - std::max<LONG>(r.left, 0);
      // The ampersand only marks the access key and is not drawn, so it must not add to the
      // measured width.
      const QString text = label->text().remove(QLatin1Char('&'));
      if (label->wordWrap())
        EXPECT_LE(label->heightForWidth(width), r.bottom - r.top) << id << ": the text is cut";
      else
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), width) << id << ": the text is cut";
    }
  }
  // Guards against a pass in which hidden links were skipped and nothing was measured: one link in
  // each of the two modes makes 2.
  EXPECT_EQ(looked, 2) << "each mode shows its link";
}

}  // namespace kel::test
