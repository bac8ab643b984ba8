// The Outlook link over the fake Outlook of tests/interchange/fakes: attaching to a
// running or a new Outlook, folders and items by name, and the calendar's work
// period and working days from the registry.
#include <gtest/gtest.h>

#include "kelmirshare/interchange/outlook/Outlook.h"
#include "platform/registry/Registry.h"
#include "tests/interchange/fakes/FakeOutlook.h"

namespace {

using kel::test::FakeMapiProvider;
using kel::test::FakeOutlook;

// RegCreateKeyExW opens the key when it exists and makes it otherwise, so a test can call this
// again to overwrite a value. ASSERT_EQ needs a function returning void, and when it fails it
// leaves this helper but not the test that called it.
void SetDword(const char16_t* key, const char16_t* name, DWORD value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(h);
}
// The tests write here and then read through the link while the fake reports the Version it starts
// with. The 11.0 in the path has to match that version, or the values written would not be found.
const char16_t* kCalendar11 = u"Software\\Microsoft\\Office\\11.0\\Outlook\\Options\\Calendar";

TEST(OutlookLink, WithoutOutlookEverythingIsEmptyAndCallsThatNeedItRaise) {
  COutlook outlook(false);
  EXPECT_FALSE(outlook.IsAppCreate());
  EXPECT_FALSE(outlook.NameSpace());
  EXPECT_FALSE(outlook.GetFolders());
  EXPECT_FALSE(outlook.GetDefFolder(olFolderTasks));
  EXPECT_FALSE(outlook.GetItemByID(u"00"));
  EXPECT_THROW(outlook.CreateItem(olTaskItem), _com_error);
  EXPECT_THROW(outlook.GetCalWorkingDays(), _com_error);
  // The static reader keeps its result between calls. Without the reset, a period read by an
  // earlier test in the same process could come back instead of the default.
  COutlook::ResetWorkPeriodCache();
  double start = 0, end = 0;
  COutlook::GetDefCalWorkPeriodSt(start, end);
  // Times are fractions of a day: 8/24 is 08:00 and 17/24 is 17:00.
  EXPECT_DOUBLE_EQ(start, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(end, 17.0 / 24.0);
}

TEST(OutlookLink, AttachesToARunningOutlookOrMakesOneAndLogsOffAtTheEnd) {
  FakeMapiProvider mapi;
  {
    // The inner scope ends the COutlook while the fake is still alive, so the logoff made by its
    // destructor can be counted afterwards.
    FakeOutlook fake(mapi, true);
    {
      COutlook outlook(true);
      EXPECT_TRUE(outlook.IsAppCreate());
      EXPECT_TRUE(outlook.NameSpace());
      EXPECT_EQ(fake.created, 0) << "the running one";
    }
    EXPECT_EQ(fake.logoffs, 1);
  }
  FakeOutlook fake(mapi, false);
  // With no Outlook running, an object built with true stays unattached, while false in the next
  // block makes a new application.
  EXPECT_FALSE(COutlook(true).IsAppCreate());
  {
    COutlook outlook(false);
    EXPECT_TRUE(outlook.IsAppCreate());
    EXPECT_EQ(fake.created, 1);
  }
  fake.refuseNamespace = true;
  // The application object is obtained even though the namespace is refused. Calls that need the
  // namespace then return empty pointers instead of raising.
  COutlook noNamespace(false);
  EXPECT_TRUE(noNamespace.IsAppCreate());
  EXPECT_FALSE(noNamespace.NameSpace());
  EXPECT_FALSE(noNamespace.GetDefFolder(olFolderCalendar));
}

TEST(OutlookLink, FoldersItemsAndEntryIds) {
  FakeMapiProvider mapi;
  FakeOutlook fake(mapi);
  auto first = fake.AddItem(fake.Folder(olFolderTasks), olTaskItem);
  auto second = fake.AddItem(fake.Folder(olFolderTasks), olTaskItem);
  {
    COutlook outlook(true);
    IDispatchPtr tasks = outlook.GetDefFolder(olFolderTasks);
    ASSERT_TRUE(tasks);
    COutLookItems items(kel::automation::AsDispatch(kel::automation::Get(tasks.GetInterfacePtr(), u"Items")));
    // The raw interface pointers are compared, so the link has to hand back the very same item and
    // not an equal one.
    EXPECT_EQ(items.GetFirst().GetInterfacePtr(), static_cast<IDispatch*>(first.GetInterfacePtr()));
    EXPECT_EQ(items.GetNext().GetInterfacePtr(), static_cast<IDispatch*>(second.GetInterfacePtr()));
    EXPECT_FALSE(items.GetNext());
    // A default-constructed collection has nothing behind it and raises, while running past the
    // last item of a real one, as just above, gives an empty pointer.
    EXPECT_THROW(COutLookItems().GetFirst(), _com_error);

    const CString id = kel::automation::Text(second->Value(u"EntryID"));
    EXPECT_EQ(outlook.GetItemByID(id).GetInterfacePtr(), static_cast<IDispatch*>(second.GetInterfacePtr()));
    EXPECT_FALSE(outlook.GetItemByID(u"00000000DEADBEEF")) << "no item: empty, no exception";

    IDispatchPtr note = outlook.CreateItem(olNoteItem);
    EXPECT_EQ(static_cast<long>(kel::automation::Get(note.GetInterfacePtr(), u"Class")), 44);
    EXPECT_TRUE(outlook.GetFolders());
  }
}

TEST(OutlookLink, TheCalendarsWorkPeriodAndDaysComeFromTheVersionsKey) {
  FakeMapiProvider mapi;
  FakeOutlook fake(mapi);
  COutlook::ResetWorkPeriodCache();
  {
    COutlook outlook(true);
    // No real time of day is negative, so -1 shows whether the call wrote to its arguments.
    double start = -1, end = -1;
    outlook.GetDefCalWorkPeriod(start, end);
    EXPECT_EQ(start, -1) << "no key: unchanged";
    EXPECT_EQ(outlook.GetCalWorkingDays(), 31);

    // The registry holds minutes since midnight: 480 / 1440 is 1/3 and 1020 / 1440 is 17/24.
    SetDword(kCalendar11, u"CalDefStart", 480);
    SetDword(kCalendar11, u"CalDefEnd", 1020);
    outlook.GetDefCalWorkPeriod(start, end);
    EXPECT_DOUBLE_EQ(start, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(end, 17.0 / 24.0);
    // The day bits are reordered, not just shifted. Bits 2 to 6 (0x7C) come out as bits 0 to 4
    // (31), and the loop further down shows 0x40 becoming 1. Bits 0 and 8 count for nothing: 0x01
    // gives 0, and 0x1FE gives the same 127 as 0xFE.
    for (auto [bits, days] : {std::pair<DWORD, long>{0x7C, 31}, {0xFE, 127}, {0x01, 0}, {0x1FE, 127}}) {
      SetDword(kCalendar11, u"WorkDay", bits);
      EXPECT_EQ(outlook.GetCalWorkingDays(), days) << bits;
    }
    // A work day from midnight is a value like any other.
    SetDword(kCalendar11, u"CalDefStart", 0);
    SetDword(kCalendar11, u"CalDefEnd", 720);
  }
  double start = -1, end = -1;
  // The static call has to see the values written last, 0 / 1440 and 720 / 1440, and not the 480
  // and 1020 that the member call read earlier.
  COutlook::GetDefCalWorkPeriodSt(start, end);
  EXPECT_DOUBLE_EQ(start, 0.0);
  EXPECT_DOUBLE_EQ(end, 0.5);

  // The key is named after the first two dotted parts of Version, so 9.0.0.2711 reads under 9.0. A
  // version with fewer parts, empty or "12", reads under 0.
  for (auto [version, key] : {std::pair<const char16_t*, const char16_t*>{u"9.0.0.2711", u"9.0"}, {u"", u"0"}, {u"12", u"0"}}) {
    fake.app->Set(u"Version", _variant_t(version));
    SetDword((u"Software\\Microsoft\\Office\\" + std::u16string(key) + u"\\Outlook\\Options\\Calendar").c_str(),
             u"WorkDay", 0x40);
    // The expected 1 differs from 31, the result when no value is found, so it proves that the key
    // just written was the one read.
    EXPECT_EQ(COutlook(true).GetCalWorkingDays(), 1) << kel::automation::Text(_variant_t(version)).ToUtf8();
  }
  // Leaves no period behind for tests that run later in the same process.
  COutlook::ResetWorkPeriodCache();
}

}  // namespace
