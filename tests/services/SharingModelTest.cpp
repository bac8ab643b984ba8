// The sharing dialog's model: three-state cells, locks, the owner role, supervisor
// rows and the result rows.
#include <gtest/gtest.h>

#include "kelmirshare/datamanager/Permission.h"
#include "kelmirshare/services/SharingModel.h"
#include "tests/datamanager/ManLightTestUtil.h"

namespace {

using kel::test::Fmt;
using Model = CPermListModel;

// Exercises the model behind the sharing dialog without showing a dialog. CSharingModel decides
// which roles become rows and keeps them in a CPermListModel, where each row has cells for the
// rights and the flow settings. A click changes a cell's image, and GetSettings turns the images
// back into permission bits. The permission mask given to a list decides which rights may be
// changed. The tests either reach the list through CSharingModel or build one directly, with a
// personal, a group and a supervisor role prepared by the fixture.
class SharingModelTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    // The base comes first, because the statements below work on the store it prepares.
    ManLightTestBase::SetUp();
    Sql(Fmt(u"UPDATE Role SET IsPersonal=1 WHERE RoleID=%d", static_cast<int>(other)));
    supervisor = AddRole(theme, u"SUPERVISOR", false, group);
    team = group;
  }
  // Gives the images in column order: read, write, reference, delete, then notify, alarm and
  // receipt. The role must already have a row, because the result of FindRow goes straight into
  // GetRow.
  std::vector<int> Images(const CSharingModel& model, long roleId) {
    CSharingModel& m = const_cast<CSharingModel&>(model);
    const Model::Row& row = m.List().GetRow(m.List().FindRow(roleId));
    std::vector<int> images;
    for (const Model::Cell& c : row.cells) images.push_back(c.image);
    return images;
  }
  long supervisor = 0;
  long team = 0;
};

TEST_F(SharingModelTest, TheFirstRoleAddedBringsTheOwnerWithAllFourRights) {
  CSharingModel model(man);
  model.SetAvailableRoles({team, other, me});
  ASSERT_EQ(model.List().GetRoleOwnerID(), me);
  // One role is asked for but two rows appear, since the owner comes along. The returned index is
  // that of the requested role, not of the owner.
  const int row = model.OnAdd(std::vector<long>{other});
  ASSERT_GE(row, 0);
  EXPECT_EQ(model.List().GetRow(row).roleId, other);
  ASSERT_EQ(model.List().GetCount(), 2);
  // Owner: read, write, reference, delete checked; notify, alarm, receipt unchecked.
  EXPECT_EQ(Images(model, me), (std::vector<int>{1, 1, 1, 1, 0, 0, 0}));
  // Another personal role: read and reference (the default 17), flow cells unchecked.
  EXPECT_EQ(Images(model, other), (std::vector<int>{1, 0, 1, 0, 0, 0, 0}));
  // A group role has no flow-control cells.
  model.OnAdd(std::vector<long>{team});
  EXPECT_EQ(Images(model, team), (std::vector<int>{1, 0, 1, 0, -1, -1, -1}));
  // A role leaves the available list when it gets a row, and that includes the owner, whom nobody
  // asked for.
  EXPECT_EQ(model.AvailableRoles(), std::vector<long>{});
  std::vector<CPermFlowItem> settings;
  model.GetSettings(settings);
  EXPECT_EQ(settings.size(), 3u);
}

TEST_F(SharingModelTest, SupervisorRolesAreNeverAddedAndOwnRoleOnlyKeepsToTheOwner) {
  CSharingModel model(man);
  EXPECT_TRUE(CSharingModel::IsSupervisorRole(man, supervisor));  // any letter case
  // -1 means that no row was added. The count of 0 shows that a refused role does not bring in the
  // owner either.
  EXPECT_EQ(model.OnAdd(std::vector<long>{supervisor}), -1);
  EXPECT_EQ(model.List().GetCount(), 0);
  model.SetOwnRoleOnly(true);
  EXPECT_EQ(model.OnAdd(std::vector<long>{other}), -1);
  // The other role is dropped from the request and the owner is still added, so a mixed request
  // succeeds in part.
  EXPECT_GE(model.OnAdd(std::vector<long>{other, me}), 0);
  EXPECT_EQ(model.List().GetCount(), 1);
  EXPECT_EQ(model.List().GetRow(0).roleId, me);
}

TEST_F(SharingModelTest, MixedCellsCycleAndReadAsNotSet) {
  const QelDataMan::VyxPermissionType all = static_cast<QelDataMan::VyxPermissionType>(23);
  Model list(man, all);
  // The numbers after the role id are the cell states in column order: 1 is checked, 2 unchecked,
  // 3 mixed, and -1 means the row has no such cell.
  list.AddItem(u"Other", true, other, 3, 2, 3, 2, 2, 2, 2);  // read and reference mixed
  EXPECT_EQ(list.GetRow(0).cells[Model::colRead].image, Model::imgMixed);
  // A cell that started mixed goes unchecked, checked, mixed. The fourth click shows that the
  // cycle begins again.
  struct Step {
    int image;
  } cycle[] = {{Model::imgUnchecked}, {Model::imgChecked}, {Model::imgMixed}, {Model::imgUnchecked}};
  for (const Step& s : cycle) {
    list.Click(0, Model::colReference);
    EXPECT_EQ(list.GetRow(0).cells[Model::colReference].image, s.image);
  }
  // A cell that did not start mixed toggles.
  list.Click(0, Model::colWrite);
  EXPECT_EQ(list.GetRow(0).cells[Model::colWrite].image, Model::imgChecked);
  list.Click(0, Model::colWrite);
  EXPECT_EQ(list.GetRow(0).cells[Model::colWrite].image, Model::imgUnchecked);
  // Mixed read gives no read bit; checked write alone gives read and write.
  list.Click(0, Model::colWrite);
  std::vector<CPermFlowItem> settings;
  list.GetSettings(settings);
  ASSERT_EQ(settings.size(), 1u);
  // The read bit comes with write here, as the read cell is still mixed and gives none. Reference
  // adds nothing, because its four clicks ended at unchecked.
  EXPECT_EQ(settings[0].perm, QelDataMan::prmRead | QelDataMan::prmWrite);
  list.Click(0, Model::colWrite);
  // The same vector is passed again, and looking at item 0 relies on GetSettings replacing the old
  // contents.
  list.GetSettings(settings);
  EXPECT_EQ(settings[0].perm, QelDataMan::prmEmpty);  // read still mixed
}

TEST_F(SharingModelTest, LockedCheckedReferenceBlocksRemovalAndSupervisorRowsAreLocked) {
  // The dialog may change read and write only: reference and delete are locked.
  const QelDataMan::VyxPermissionType mask = static_cast<QelDataMan::VyxPermissionType>(3);
  Model list(man, mask);
  list.AddItem(u"Team", false, team, 1, 2, 1, 2, -1, -1, -1);
  EXPECT_TRUE(list.GetRow(0).cells[Model::colReference].locked);
  list.Click(0, Model::colReference);
  EXPECT_EQ(list.GetRow(0).cells[Model::colReference].image, Model::imgChecked);  // locked: unchanged
  // Removing the row would take away the reference right, which is checked and locked, so the row
  // has to stay.
  EXPECT_FALSE(list.RemoveItem(0));
  // Same mask, but reference is unchecked here. The checked read does not prevent removal.
  list.AddItem(u"Other", true, other, 1, 2, 2, 2, 2, 2, 2);
  EXPECT_TRUE(list.RemoveItem(list.FindRow(other)));

  const QelDataMan::VyxPermissionType all = static_cast<QelDataMan::VyxPermissionType>(23);
  Model full(man, all);
  for (const char16_t* name : {u"Supervisor", u"supervisor"}) {
    full.AddItem(name, true, supervisor, 1, 1, 1, 1, 2, 2, 2);
    const Model::Row& row = full.GetRow(full.FindRow(supervisor));
    // In the cycle test this same mask let write and reference be clicked, so the locks here come
    // from the supervisor row itself.
    for (int c = Model::colWrite; c < Model::colCount; ++c) EXPECT_TRUE(row.cells[c].locked) << c;
  }
}

TEST_F(SharingModelTest, StoredPermissionsOfTwoArticlesShowMixedCells) {
  QelDataMan::MPermissionEx one(&man), two(&man);
  one.InitRole(other, static_cast<QelDataMan::VyxPermissionType>(QelDataMan::prmRead | QelDataMan::prmWrite));
  two.InitRole(other, QelDataMan::prmRead);
  Model::Permisions3d map;
  // Each SetPerm merges one article's rights into the role's entry. Both articles have read, so it
  // shows checked; only the first has write, so it shows mixed; neither has delete, so it shows
  // unchecked.
  map[other].SetPerm(one, me, me);
  map[other].SetPerm(two, me, me);
  // The team has no stored permission to merge, so its entry is marked as not set and as a group
  // row by hand.
  map[team].SetNotSetFlag();
  map[team].personal = false;
  const QelDataMan::VyxPermissionType all = static_cast<QelDataMan::VyxPermissionType>(23);
  Model list(man, all);
  list.InitRoleOwnerID();
  list.AddItems(map);
  ASSERT_EQ(list.GetCount(), 2);
  const Model::Row& row = list.GetRow(list.FindRow(other));
  EXPECT_EQ(row.cells[Model::colRead].image, Model::imgChecked);
  EXPECT_EQ(row.cells[Model::colWrite].image, Model::imgMixed);
  EXPECT_EQ(row.cells[Model::colDelete].image, Model::imgUnchecked);
  EXPECT_FALSE(list.GetRow(0).personal);  // group rows first
}

TEST_F(SharingModelTest, DefaultRowsByThemeKind) {
  struct Case {
    long flags;
    // Written to the owner role's IsPersonal. With 0 sharing is not possible, which is the only
    // difference between the two 0x100000 cases.
    long personalBits;
    std::vector<long> roles;
  } cases[] = {
      {0, 1, {}},
      {0x8000, 1, {me}},              // mobility theme: the owner
      {0x100000, 1, {me, team}},       // inherit where sharing is possible: owner and theme role
      {0x100000, 0, {}},               // inherit, but sharing is not possible
      {0x8000 | 0x10000, 1, {}},       // a business theme is no mobility theme
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Sql(Fmt(u"UPDATE Themes SET Flags=%d WHERE ThemeID=%d", static_cast<int>(c.flags), static_cast<int>(theme)));
    Sql(Fmt(u"UPDATE Role SET IsPersonal=%d WHERE RoleID=%d", static_cast<int>(c.personalBits), static_cast<int>(me)));
    // The theme and role rows were changed by SQL behind the data manager, so it logs out, opens
    // the store and logs in again before the model reads them.
    man.Logout(true);
    man.Open(CString::FromUtf8(m.path));
    man.Login(theme, false);
    CSharingModel model(man);
    model.InitDefSharingByThemeType();
    std::vector<long> roles;
    for (int r = 0; r < model.List().GetCount(); ++r) roles.push_back(model.List().GetRow(r).roleId);
    // Both lists are sorted, because only the set of roles is checked and not the order of the
    // rows.
    std::sort(roles.begin(), roles.end());
    std::vector<long> expected = c.roles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(roles, expected);
  }
}

}  // namespace
