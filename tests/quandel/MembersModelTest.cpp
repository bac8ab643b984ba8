// The members pane's rows: headers by state in their order, groups opened and closed,
// members moving between groups as their states change, removal, and the view-init
// document of a new internal message.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quandel/MembersModel.h"

namespace {

using Member = CMembersModel::Member;

// The rows as "H<state>" and "M<account>".
std::vector<std::string> Shape(const CMembersModel& model) {
  std::vector<std::string> out;
  // The row key is left out here, so the expected lists compare only kind, id and order. Key
  // uniqueness is checked separately in the open and close test.
  for (const auto& row : model.Rows()) out.push_back((row.header ? "H" : "M") + std::to_string(row.id));
  return out;
}

std::vector<Member> Three() {
  return {{7, u"Ann"}, {9, u"Bob"}, {12, u"Cleo"}};
}

TEST(MembersModel, HeadersFollowTheStatesOrderAndOnlyPresentAndIdleGroupsOpen) {
  struct Case {
    std::map<long, long> states;
    std::vector<std::string> rows;
  };
  // Groups come in the order 1, 2, 3, 4, 0, and an empty one has no header. Only 1 and 2 start
  // open, so in the first case 12 and 9 are hidden under H3 and H0. With no states at all, the
  // three members count as 0 and sit under the closed H0.
  const Case cases[] = {
      {{{7, 1}, {9, 0}, {12, 3}}, {"H1", "M7", "H3", "H0"}},
      {{{7, 2}, {9, 1}, {12, 4}}, {"H1", "M9", "H2", "M7", "H4"}},
      {{{7, 2}, {9, 2}, {12, 0}}, {"H2", "M7", "M9", "H0"}},
      {{}, {"H0"}},
      {{{7, 1}, {9, 1}, {12, 1}}, {"H1", "M7", "M9", "M12"}},
  };
  for (const Case& c : cases) {
    // A new model for each case, so no group left open or closed by one case affects the next.
    CMembersModel model;
    model.Reload(Three(), c.states);
    EXPECT_EQ(Shape(model), c.rows);
  }
  CMembersModel empty;
  empty.Reload({}, {});
  EXPECT_TRUE(empty.Rows().empty()) << "no members, no rows";
}

TEST(MembersModel, AMemberMovingFromOneToTwoLeavesNoEmptyHeaderAndLandsInAnOpenGroup) {
  CMembersModel model;
  model.Reload(Three(), {{7, 1}, {9, 0}, {12, 3}});
  model.RefreshStates({{7, 2}, {9, 0}, {12, 3}, {55, 1}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H2", "M7", "H3", "H0"})) << "an unknown account is no member";
  EXPECT_EQ(model.Groups().at(1).count, 0);
  // The map is a set of changes, not a full table: 7 stays in group 2 and 12 in group 3 though
  // neither is named. The joining 9 is put directly below the header, ahead of 7.
  model.RefreshStates({{9, 2}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H2", "M9", "M7", "H3"}));
  model.RefreshStates({{12, 1}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "M12", "H2", "M9", "M7"}));
}

TEST(MembersModel, GroupsOpenAndCloseBelowTheirHeaders) {
  CMembersModel model;
  model.Reload(Three(), {{7, 0}, {9, 0}, {12, 1}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "M12", "H0"}));
  model.Toggle(0);
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "M12", "H0", "M7", "M9"}));
  // rowKey is nonzero only while the member has a row. Closing group 1 below sets it back to 0 for
  // 12, which stays a member.
  EXPECT_NE(model.Members().at(7).rowKey, 0);
  model.Toggle(1);
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "H0", "M7", "M9"}));
  EXPECT_EQ(model.Members().at(12).rowKey, 0);
  // A member joining the open group 0 gets its row; one joining closed 1 does not.
  model.RefreshStates({{7, 1}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "H0", "M9"}));
  model.RefreshStates({{7, 0}});
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H1", "H0", "M7", "M9"}));
  // Every row's key is its own.
  std::set<long> keys;
  for (const auto& row : model.Rows()) keys.insert(row.key);
  EXPECT_EQ(keys.size(), model.Rows().size());
}

TEST(MembersModel, RemovingAMemberTakesItsRowAndAnEmptyHeader) {
  CMembersModel model;
  model.Reload(Three(), {{7, 1}, {9, 0}, {12, 3}});
  // The return value tells whether a row was taken. 12 is hidden in closed group 3, so the call
  // gives false and H3 is still listed below. 7 had the only row of group 1, so H1 goes with it.
  EXPECT_FALSE(model.RemoveMember(12)) << "a collapsed group's member has no row";
  EXPECT_TRUE(model.RemoveMember(7));
  EXPECT_EQ(Shape(model), (std::vector<std::string>{"H3", "H0"}));
  EXPECT_EQ(model.Members().count(7), 0u);
  EXPECT_FALSE(model.RemoveMember(7));
}

TEST(MembersModel, ANewMessageForAMemberNamesItsRole) {
  EXPECT_EQ(CMembersModel::NewMessageViewInit(42),
            CString(u"<KelmirViewInit><NewItem><Type>23</Type><Share>42</Share></NewItem></KelmirViewInit>"));
  // A role of 0 leaves the Share element out altogether instead of writing a zero.
  EXPECT_EQ(CMembersModel::NewMessageViewInit(0),
            CString(u"<KelmirViewInit><NewItem><Type>23</Type></NewItem></KelmirViewInit>"));
  EXPECT_EQ(CMembersModel::StateImage(0), 3);
  EXPECT_EQ(CMembersModel::StateImage(1), 2);
  EXPECT_EQ(CMembersModel::StateImage(3), 4);
  EXPECT_EQ(CMembersModel::StateImage(4), 5);
  EXPECT_EQ(CMembersModel::StateImage(9), -1);
}

}  // namespace
