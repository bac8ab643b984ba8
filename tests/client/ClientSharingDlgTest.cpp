// The client's sharing dialog over a data manager logged into a theme of the user's:
// the three-state switches of a mixed selection, unsharing by removing every role,
// documents kept on hold while the other articles are published, a folder's scope
// asked first (Cancel there keeps the dialog), the message to the personal roles shared
// with, and a selection with an internal message that can only be looked at.
#include <gtest/gtest.h>

#include <map>

#include "client/ClientSharingDlg.h"
#include "client/MessageWindows.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Document.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/Role.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/StringRes.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/controls/HintRecorder.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/ui/ModalSteps.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using kel::test::Fmt;
using kel::test::ModalSteps;
using namespace QelDataMan;

// Each test makes its articles in the theme logged into here, opens the real dialog with DoModal
// and drives it from a ModalSteps callback, then checks permissions and shared states by article
// id. Message boxes go to a recording service for the whole test.
class ClientSharingDlgTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    // The base runs first because it supplies the role ids, the theme and the manager used below.
    // The roles are marked personal directly in the database before the login, and the manager is
    // then logged out, reopened and logged in again, so the session under test begins with both
    // rows already changed.
    kel::test::ManLightTestBase::SetUp();
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(me)));
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(other)));
    LoginTo(theme);
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
    oldBoxes = kel::ui::SetMessageBoxService(&boxes);
    // The theme's role can be asked for only once a theme is logged in, so this comes last.
    themeRole = man.GetCurrentTheme()->GetThemeRole()->GetRoleID();
  }
  void TearDown() override {
    // The previous service goes back before the fixture's own recorder is destroyed. The opener is
    // cleared as well, because a test may have installed one that captures its local variables by
    // reference.
    kel::ui::SetMessageBoxService(oldBoxes);
    MessageWindows::SetOpener(nullptr);
    kel::test::ManLightTestBase::TearDown();
  }
  // An article shared with the theme's role (read and reference), published.
  long Shared(long type, const CString& title) {
    // A document needs a file, so it is linked to a newly made shared.txt and the title is not
    // used; other types are made under the title.
    const long id = type == artDocument ? LinkDocument(CString::FromUtf8(MakeFile("shared.txt", "x")))
                                        : MakeArticle(type, title).GetID();
    MArticleEx a(&man, id);
    a.GrantPermission(themeRole, static_cast<VyxPermissionType>(prmRead | prmReference));
    a.SetSharedStateUser(shrPublished);
    a.Update();
    return id;
  }
  // The dialog owns a separate article object for each id, so a test keeps only the ids and looks
  // the articles up again afterwards.
  std::unique_ptr<CClientSharingDlg> Dialog(const std::vector<long>& ids) {
    auto dlg = std::make_unique<CClientSharingDlg>(man);
    for (long id : ids) dlg->AddArticle(std::make_unique<MArticleEx>(&man, id));
    return dlg;
  }
  // Sends the button's command straight to the dialog and returns only when the handler has
  // finished, including any nested question it opens. The button itself is bypassed, so this works
  // whether or not it is enabled.
  static void Press(HWND d, int id) { ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  short State(long id) { return MArticleEx(&man, id).GetSharedState(); }

  long themeRole = 0;
  kel::test::HintRecorder hints;
  kel::ui::RecordingMessageBoxService boxes;
  // The service that was active before SetUp, kept so that TearDown can put it back.
  kel::ui::MessageBoxService* oldBoxes = nullptr;
};

// Every case starts from the same mixed pair, a held document with upload set and a published
// comment, and differs only in whether the roles are removed and how 1075 stands at OK. With the
// roles gone, a mixed 1075 leaves onHold/published as they were, while an unchecked one turns both
// into not published.
TEST_F(ClientSharingDlgTest, TheSwitchesOfAMixedSelectionAndWhatOkDoesWithThem) {
  struct Case {
    const char* name;
    bool removeAll;  // every role removed from the permission list
    int onHold;      // the state 1075 is set to before OK (-1: as shown)
    short documentState, commentState;
  } cases[] = {
      {"documents held back, the others published", false, BST_CHECKED, shrOnHold, shrPublished},
      {"nobody left, 1075 mixed: the states stay", true, -1, shrOnHold, shrPublished},
      {"nobody left and 1075 unchecked: unshared", true, BST_UNCHECKED, shrNotPublished, shrNotPublished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A held document to upload at once beside a published comment.
    const long doc = Shared(artDocument, u"Doc");
    {
      // This object ends with the block, before the dialog makes its own for the same document.
      MArticleEx held(&man, doc);
      held.SetSharedStateUser(shrOnHold);
      CDocument(&held).SetUpload(true);
      held.Update();
    }
    const long comment = Shared(artComment, u"Note");
    auto dlg = Dialog({doc, comment});
    int onHoldShown = -1, uploadShown = -1;
    std::u16string title;
    bool startsOnPermissions = false;
    // The steps must exist before DoModal, which blocks until they close the dialog with OK. What
    // they see is stored in locals and checked after it returns.
    ModalSteps steps([&](HWND d) {
      // The permission list (or its own inner window) has the keyboard.
      const HWND focus = ::GetFocus();
      startsOnPermissions = focus == dlg->PermList().m_hWnd || ::IsChild(dlg->PermList().m_hWnd, focus);
      onHoldShown = static_cast<int>(::IsDlgButtonChecked(d, CClientSharingDlg::kOnHold));
      uploadShown = static_cast<int>(::IsDlgButtonChecked(d, CClientSharingDlg::kUpload));
      char16_t buffer[256] = {};
      ::GetWindowTextW(d, buffer, 256);
      title = buffer;
      if (c.removeAll) {
        for (int row = 0; row < dlg->Model().List().GetCount(); ++row) dlg->PermList().SelectItem(row);
        Press(d, CSharingDlgBase::kRemove);
      }
      // With -1 the box keeps its mixed state. CheckDlgButton changes the state without sending a
      // click.
      if (c.onHold >= 0) ::CheckDlgButton(d, CClientSharingDlg::kOnHold, static_cast<UINT>(c.onHold));
      Press(d, IDOK);
    });
    EXPECT_EQ(dlg->DoModal(nullptr), IDOK);
    ASSERT_TRUE(steps.Ran());
    EXPECT_TRUE(startsOnPermissions) << "the keyboard starts on the permission list";
    EXPECT_EQ(onHoldShown, BST_INDETERMINATE) << "the comment counts as no";
    EXPECT_EQ(uploadShown, BST_INDETERMINATE);
    EXPECT_NE(title.find(u" - 2 items"), std::u16string::npos);
    EXPECT_EQ(State(doc), c.documentState);
    EXPECT_EQ(State(comment), c.commentState);
    // PermissionOf gives -1 for a role without a permission, so this checks both ways: the grant
    // is gone when the roles were removed and still there when they were not.
    EXPECT_EQ(PermissionOf(comment, themeRole) == -1, c.removeAll);
  }
}

// The permission list names its roles: the own role that the first role added brings
// along, and the member added. The switches of a mixed selection are check boxes that
// show their third state (they were drawn as bare captions, their state unseen).
TEST_F(ClientSharingDlgTest, TheRolesShowByNameAndTheSwitchesAsThreeStateBoxes) {
  Sql(Fmt(u"UPDATE Role SET RoleName='Ann Owner' WHERE RoleID=%d", static_cast<int>(me)));
  Sql(Fmt(u"UPDATE Role SET RoleName='Bob Member' WHERE RoleID=%d", static_cast<int>(other)));
  const long doc = LinkDocument(CString::FromUtf8(MakeFile("plan.txt", "x")));
  {
    MArticleEx held(&man, doc);
    held.SetSharedStateUser(shrOnHold);
    CDocument(&held).SetUpload(true);
    held.Update();
  }
  // Neither article has been shared yet, so the role added below is the first one, which is what
  // brings the own role into the list.
  const long comment = MakeArticle(artComment, u"Note").GetID();
  auto dlg = Dialog({doc, comment});
  std::map<long, std::u16string> names;
  std::map<int, LONG> kinds;
  std::map<int, UINT> states;
  ModalSteps steps([&](HWND d) {
    const int row = dlg->RolesList().FindRole(other);
    ASSERT_GE(row, 0);
    dlg->RolesList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    Press(d, CSharingDlgBase::kAdd);
    CPermListBox& list = dlg->PermList();
    for (int r = 0; r < list.GetItemCount(); ++r)
      names[list.GetItemData(r)] = std::u16string(list.GetItemValue(r, 0).GetString());
    for (int id : {CClientSharingDlg::kOnHold, CClientSharingDlg::kUpload}) {
      // The mask leaves only the button type, so other style bits do not disturb the comparison.
      kinds[id] = ::GetWindowLongW(::GetDlgItem(d, id), GWL_STYLE) & BS_TYPEMASK;
      states[id] = ::IsDlgButtonChecked(d, id);
    }
    ::SetFocus(nullptr);
    // The focus was cleared just before, so the picture does not depend on which control has the
    // keyboard.
    kel::test::ExpectWindowMatchesGolden(d, "goldens/sharing_dialog_two_members.png");
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
  ASSERT_TRUE(steps.Ran());
  // A role missing from the list gives an empty name here and fails as a mismatch.
  EXPECT_EQ(names[me], u"Ann Owner");
  EXPECT_EQ(names[other], u"Bob Member");
  for (const auto& [role, name] : names) EXPECT_FALSE(name.empty()) << "role " << role;
  for (int id : {CClientSharingDlg::kOnHold, CClientSharingDlg::kUpload}) {
    EXPECT_EQ(kinds[id], BS_AUTO3STATE) << id;
    EXPECT_EQ(states[id], static_cast<UINT>(BST_INDETERMINATE)) << id;
  }
}

// Only the folder is handed to the dialog; the comment filed in it can get the role only through
// the scope chosen.
TEST_F(ClientSharingDlgTest, AFolderAsksItsScopeFirstAndCancelThereKeepsTheDialog) {
  MArticleEx folder(&man, MakeArticle(artFolder, u"Shared folder").GetID());
  man.GetArticles(queryFolders)->Add(folder);
  const long filed = MakeArticle(artComment, u"Filed").GetID();
  MArticleEx item(&man, filed);
  CFolder(&folder).GetArticles(queryAll)->Add(item);
  auto dlg = Dialog({folder.GetID()});
  bool stayed = false;
  ModalSteps steps([&](HWND d) {
    // A role for the folder, then OK: the scope question comes; Cancel keeps the dialog.
    const int row = dlg->RolesList().FindRole(other);
    ASSERT_GE(row, 0);
    dlg->RolesList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    Press(d, CSharingDlgBase::kAdd);
    {
      // The answer to the scope question has to be waiting before OK is pressed, since Press does
      // not return until that question is closed.
      ModalSteps scope([](HWND q) { ::SendMessageW(q, WM_COMMAND, IDCANCEL, 0); });
      Press(d, IDOK);
      EXPECT_TRUE(scope.Ran()) << "the scope is asked first";
    }
    stayed = ::IsWindow(d) != FALSE;
    // OK again, with the items filed in it.
    ModalSteps scope([](HWND q) {
      ::SendMessageW(::GetDlgItem(q, 1002), BM_CLICK, 0, 0);
      ::SendMessageW(q, WM_COMMAND, IDOK, 0);
    });
    // The role added before the cancelled attempt is still in the list, so OK is simply pressed
    // again; this time 1002 is chosen in the scope question.
    Press(d, IDOK);
  });
  EXPECT_EQ(dlg->DoModal(nullptr), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_GE(PermissionOf(folder.GetID(), other), 0) << "the folder is shared with the role";
  EXPECT_GE(PermissionOf(filed, other), 0) << "and so are the items filed in it";
}

TEST_F(ClientSharingDlgTest, ShareAndMessageWritesToThePersonalRolesButOneselfWithTheArticles) {
  const long comment = Shared(artComment, u"Note");
  std::vector<long> roles, articles;
  // Stands in for the message window and records the roles and articles it would be opened with.
  MessageWindows::SetOpener([&](const std::vector<long>& r, const std::vector<long>& a,
                                std::unique_ptr<MArticleEx>, MArticleEx*) {
    roles = r;
    articles = a;
    return true;
  });
  auto dlg = Dialog({comment});
  ModalSteps steps([&](HWND d) {
    for (long role : {me, other}) {
      // A role that the list does not offer is skipped, so the test does not depend on the own
      // role being listed.
      const int row = dlg->RolesList().FindRole(role);
      if (row >= 0) dlg->RolesList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    Press(d, CSharingDlgBase::kAdd);
    ::SendMessageW(d, WM_COMMAND, CClientSharingDlg::kShareAndMessage, 0);
  });
  EXPECT_EQ(dlg->DoModal(nullptr), static_cast<int>(CClientSharingDlg::kShareAndMessage));
  // The theme's role also has a permission on the comment, granted by Shared, yet only the other
  // personal role is written to.
  EXPECT_EQ(roles, (std::vector<long>{other}));
  EXPECT_EQ(articles, (std::vector<long>{comment}));
}

TEST_F(ClientSharingDlgTest, ASelectionWithAnInternalMessageCanOnlyBeLookedAt) {
  const long note = Shared(artComment, u"Note");
  const long message = MakeArticle(artVOX, u"Message").GetID();
  auto dlg = Dialog({note, message});
  // Both start as true, so the checks below also fail if the steps never ran.
  bool listEnabled = true, okEnabled = true;
  std::u16string title;
  ModalSteps steps([&](HWND d) {
    listEnabled = ::IsWindowEnabled(::GetDlgItem(d, CSharingDlgBase::kRoles)) != FALSE;
    okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    char16_t buffer[256] = {};
    ::GetWindowTextW(d, buffer, 256);
    title = buffer;
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(dlg->DoModal(nullptr), IDCANCEL);
  EXPECT_FALSE(listEnabled);
  EXPECT_FALSE(okEnabled);
  // The title must contain string 2067; the text around it is left open.
  EXPECT_NE(title.find(std::u16string(CStringResource(2067).GetString())), std::u16string::npos);
}

}  // namespace
