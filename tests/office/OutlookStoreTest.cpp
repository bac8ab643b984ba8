// A click of the add-in in Outlook over the fake Outlook: the selected items become
// articles in their order, and the first item that cannot be added stops the run.
#include <gtest/gtest.h>

#include "integrations/VyxComAddin/OutlookStore.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/interchange/fakes/FakeOutlook.h"

namespace {

using namespace OfficeAddin;

// Answers the new-item dialog with the fixture's theme and records the rest.
class RecordingUi : public IOfficeStoreUi {
 public:
  explicit RecordingUi(long theme) : m_theme(theme) {}
  std::optional<NewItemChoice> NewItem(const CString&) override {
    events.push_back("new-item");
    if (cancel) return std::nullopt;
    NewItemChoice c;
    c.themeId = m_theme;
    return c;
  }
  bool AskComment(const StoredDoc&, CString&, bool&) override { return false; }
  void ShowStoredArticle(long, long article, long flag) override {
    events.push_back("show " + std::to_string(article) + " " + std::to_string(flag));
  }
  void RefreshClient(long, long) override {}
  void Info(int id, const CString&, const CString&) override { events.push_back("info " + std::to_string(id)); }
  void ShowError(const CString& text) override { events.push_back("error " + text.ToUtf8()); }
  void BeginWait(const CString&) override {}
  void EndWait() override {}
  std::vector<std::string> events;
  bool cancel = false;

 private:
  long m_theme;
};

// The fixture's database is the default one, which the add-in's own front ends open.
class OutlookStore : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    outlook = std::make_unique<kel::test::FakeOutlook>(mapi);
  }
  void TearDown() override {
    outlook.reset();
    ManLightTestBase::TearDown();
  }
  CString Title(long id) {
    Relog();
    return man.GetArticles(QelDataMan::queryAll)->Read(id)->GetTitleUser();
  }
  kel::test::FakeMapiProvider mapi;
  std::unique_ptr<kel::test::FakeOutlook> outlook;
};

TEST_F(OutlookStore, SelectedItemsBecomeArticlesUntilOneCannotBeAdded) {
  std::vector<IDispatchPtr> selection;
  for (int i = 0; i < 5; ++i) {
    auto item = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
    item->Set(u"Subject", _variant_t(CString(u"Task ") + CString::FromUtf8(std::to_string(i))));
    // The third is of a kind the system does not take.
    if (i == 2) item->Set(u"Class", _variant_t(999L));
    selection.emplace_back(item.GetInterfacePtr());
  }
  RecordingUi ui(theme);
  std::vector<std::pair<long, long>> indexed;
  StoreOutlookSelection(selection, ui, [&](long t, long a) { indexed.emplace_back(t, a); });
  ASSERT_EQ(ui.events.size(), 4u);
  EXPECT_EQ(ui.events[0], "new-item");
  EXPECT_EQ(ui.events[3], "info 1533");
  EXPECT_EQ(indexed.size(), 2u);
  EXPECT_EQ(Title(indexed[0].second), CString(u"Task 0"));
  EXPECT_EQ(Title(indexed[1].second), CString(u"Task 1"));
  EXPECT_EQ(ui.events[1], "show " + std::to_string(indexed[0].second) + " 1");
}

TEST_F(OutlookStore, NothingSelectedOrTheDialogCancelledStoresNothing) {
  RecordingUi ui(theme);
  StoreOutlookSelection({}, ui, [](long, long) {});
  EXPECT_EQ(ui.events, std::vector<std::string>{"info 1067"});
  auto item = outlook->AddItem(outlook->Folder(olFolderTasks), olTaskItem);
  RecordingUi cancelling(theme);
  cancelling.cancel = true;
  StoreOutlookSelection({IDispatchPtr(item.GetInterfacePtr())}, cancelling, [](long, long) { FAIL(); });
  EXPECT_EQ(cancelling.events, std::vector<std::string>{"new-item"});
}

}  // namespace
