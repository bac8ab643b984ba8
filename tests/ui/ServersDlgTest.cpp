// The theme servers: the server dialog (a new server with its lower-case login and the
// default mark, a name-only edit keeping the stored password, a changed login wanting
// its password, a server that is gone), the list with its default mark and the last
// server that cannot be deleted, and the drop-down choice.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/dialogs/ServersDlg.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/SteppedDialog.h"

namespace {

using QelDataMan::MServerEx;

// Queues a step for the server dialog, opens it with ShowServerDlg, and then reads the server back
// from the manager to see what was really stored. The list and the drop-down are tested without a
// dialog, attached to bare controls that the test creates. Message boxes are recorded instead of
// shown, and the record grows during a test, so later counts include the earlier boxes.
void ServersPress(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
CString ServersText(HWND dialog, int id) {
  // Zeroed, so a failed read yields an empty string; at most 255 characters fit before the
  // terminator.
  char16_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return CString(text);
}

class ServersDlgTest : public kel::test::ManLightTestBase {
 protected:
  long AddServer(const CString& name, const CString& address, const CString& login, const CString& password) {
    MServerEx s(&man);
    man.GetServers()->New(s);
    s.SetName(name);
    s.SetServer(address);
    s.GetServIdent().SetLoginPass(login, CString());
    s.SetPasswordUser(password);
    s.Update();
    // The id is read after Update, once the new server has been stored.
    return s.GetServerID();
  }
  // Reads into a fresh object each time, so checks see the stored state and not the values a test
  // has just set.
  MServerEx Read(long id) {
    MServerEx s(&man);
    man.GetServers()->Read(id, s);
    return s;
  }
  long ServerCount() {
    long n = 0;
    // The enumerator starts before the first server, so each successful MoveNext stands for one
    // server and an empty set counts 0.
    for (QelDataMan::MServerEnumPtr all = man.GetServers()->GetEnumerator(); all->MoveNext();) ++n;
    return n;
  }
  kel::ui::RecordingMessageBoxService boxes;
  // Declared after the recorder it points to, so it is destroyed first.
  kel::ui::ScopedMessageBoxService useBoxes{&boxes};
  kel::test::NextDialogStep step{CServerPropDlg::kDefault};
};

TEST_F(ServersDlgTest, ANewServerGetsItsNameFromTheAddressALowerCaseLoginAndTheDefaultMark) {
  step.Then([](HWND d) {
    EXPECT_EQ(ServersText(d, CServerPropDlg::kPassword), CString());
    SetDlgItemTextW(d, CServerPropDlg::kAddress, u"https://themes.example");
    // Setting the text by code moves no focus, so the notification is sent by hand; it is what
    // makes the dialog take the address as the name.
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(CServerPropDlg::kAddress, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, CServerPropDlg::kAddress)));
    EXPECT_EQ(ServersText(d, CServerPropDlg::kName), CString(u"https://themes.example"));
    SetDlgItemTextW(d, CServerPropDlg::kLogin, u"ANNA");
    SetDlgItemTextW(d, CServerPropDlg::kPassword, u"secret");
    CheckDlgButton(d, CServerPropDlg::kDefault, BST_CHECKED);
    ServersPress(d, IDOK);
  });
  int id = 0;
  // The new server's id comes back through the pointer, and the checks below use it to read the
  // record.
  ASSERT_TRUE(ShowServerDlg(man, &id));
  ASSERT_GT(id, 0);
  const MServerEx stored = Read(id);
  EXPECT_EQ(stored.GetLogin(), CString(u"anna"));
  EXPECT_FALSE(stored.GetPassword().IsEmpty());
  EXPECT_NE(stored.GetPassword(), CString(u"secret"));  // its digest only
  EXPECT_EQ(man.GetDefaultServer(), id);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ServersDlgTest, EditingTheNameKeepsTheStoredLoginAndANewLoginWantsItsPassword) {
  const long id = AddServer(u"Work", u"https://work.example", u"anna", u"pw");
  // Kept as the reference: after the name edit the stored password must still equal this value.
  const CString digest = Read(id).GetPassword();
  step.Then([](HWND d) {
    // Four question marks stand in for a stored password. The step leaves them untouched, and OK
    // then keeps the old password instead of storing the marks.
    EXPECT_EQ(ServersText(d, CServerPropDlg::kPassword), CString(u"????"));
    SetDlgItemTextW(d, CServerPropDlg::kName, u"Office");
    ServersPress(d, IDOK);
  });
  ASSERT_TRUE(ShowServerDlg(man, static_cast<int>(id)));
  EXPECT_EQ(Read(id).GetName(), CString(u"Office"));
  EXPECT_EQ(Read(id).GetLogin(), CString(u"anna"));
  EXPECT_EQ(Read(id).GetPassword(), digest);

  step.Then([](HWND d) {
    SetDlgItemTextW(d, CServerPropDlg::kLogin, u"bert");
    // Changing the login empties the field at once, so the password stored for "anna" is not
    // carried over to "bert".
    EXPECT_EQ(ServersText(d, CServerPropDlg::kPassword), CString());
    ServersPress(d, IDOK);  // refused: 1097, the dialog stays
    EXPECT_TRUE(IsWindow(d));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, CServerPropDlg::kPassword));
    ServersPress(d, IDCANCEL);
  });
  EXPECT_FALSE(ShowServerDlg(man, static_cast<int>(id)));
  // One box in total: the name edit before it raised none, and the refused OK raised this one.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(Read(id).GetLogin(), CString(u"anna"));

  // A server that is gone: the error, no dialog.
  EXPECT_FALSE(ShowServerDlg(man, 9999));
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(ServersDlgTest, TheListMarksTheDefaultAndKeepsTheLastServer) {
  // Reduces whatever servers the fixture brought to a single one. The enumerator is fetched anew
  // in each round because the removal changes the set, and the break leaves the last server in
  // place, which would otherwise keep the loop from ending if it cannot be removed.
  while (ServerCount() > 0) {
    QelDataMan::MServerEnumPtr all = man.GetServers()->GetEnumerator();
    all->MoveNext();
    const long id = all->GetCurrent()->GetServerID();
    if (ServerCount() == 1) break;
    man.GetServers()->Remove(id);
  }
  const long second = AddServer(u"Second", u"https://second.example", CString(), CString());
  man.SetDefaultServer(second);
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND view = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, parent, nullptr, nullptr,
                              nullptr);
  CServersList list(man);
  // The wrapper must be attached to the control before FillItems can add rows to it.
  list = view;
  list.FillItems();
  ASSERT_EQ(list.GetItemCount(), 2);
  // The row is looked up because the list order is not assumed. With two rows, 1 - row is the
  // other one: 0 gives 1 and 1 gives 0.
  const int row = static_cast<int>(list.FindItemByData(second));
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.GetItemText(row, 1), CString(u"https://second.example"));
  // Image 1 in column 2 is the default mark, and the next check makes sure the other row lacks it.
  EXPECT_EQ(list.GetSubItemImage(row, 2), 1);
  EXPECT_NE(list.GetSubItemImage(1 - row, 2), 1);

  // Deleting the other one; then the last one is kept after the question.
  list.SelectItem(-1);
  list.SelectItem(1 - row);
  // The answer is queued first, since DeleteSelected asks its question before it returns.
  boxes.QueueAnswer(IDYES);
  list.DeleteSelected();
  EXPECT_EQ(list.GetItemCount(), 1);
  list.SelectItem(0);
  boxes.QueueAnswer(IDYES);
  list.DeleteSelected();
  // Even after a yes the last server stays, so this count does not drop to 0.
  EXPECT_EQ(ServerCount(), 1);
  EXPECT_EQ(boxes.Boxes().size(), 3u);  // two questions and the refusal

  HWND combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent, nullptr,
                               nullptr, nullptr);
  CServersCbo choice(man);
  choice = combo;
  // Attaching the control is enough to fill the choice and select the default server, with no
  // further call.
  EXPECT_EQ(choice.GetCurServerID(), second);
  CServersCbo empty(man);
  // A choice that was never attached to a control answers -1.
  EXPECT_EQ(empty.GetCurServerID(), -1);
  // Detaches the wrapper while the control still exists; destroying the parent then destroys both
  // child controls.
  list.UnsubclassWindow();
  DestroyWindow(parent);
}

}  // namespace
