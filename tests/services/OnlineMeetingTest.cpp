// The members of an online meeting are checked before the host module starts.
#include <gtest/gtest.h>

#include "kelmirshare/services/OnlineSupport.h"
#include "platform/ui/MessageBox.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

class OnlineMeetingTest : public kel::test::ManLightTestBase {
 protected:
  // The recorder must outlive the scope object that points to it, hence this order of members.
  kel::ui::RecordingMessageBoxService recorder;
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
  kel::test::RecordingLauncher launcher;
};

// A list passes only if every entry does: the colleague alone is accepted, but the colleague
// together with a comment is not. The user's own member entry is refused as well.
TEST_F(OnlineMeetingTest, OnlyMembersOfOthersCanBeInvited) {
  const long comment = MakeArticle(QelDataMan::artComment, u"Not a member").GetID();
  const long myself = MakeArticle(QelDataMan::artMember, u"Me").GetID();
  const long colleague = MakeArticle(QelDataMan::artMember, u"Colleague").GetID();
  SetCreator(myself, me);
  SetCreator(colleague, other);
  struct Case {
    std::vector<long> ids;
    bool ok;
  } cases[] = {{{colleague}, true}, {{colleague, comment}, false}, {{myself}, false}};
  for (const Case& c : cases) {
    recorder.Clear();
    EXPECT_EQ(OnlineSupport::CheckMeetingMembers(c.ids, man), c.ok);
    // A refusal shows exactly one box and an accepted list shows none.
    EXPECT_EQ(recorder.Boxes().size(), c.ok ? 0u : 1u);
  }
  // A refused list starts nothing.
  OnlineSupport::InitOne2Meet({myself}, man);
  // An empty list is not a meeting either and must end without a start.
  OnlineSupport::InitOne2Meet({}, man);
  EXPECT_TRUE(launcher.started.empty());
}

}  // namespace
