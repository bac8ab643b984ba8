// The object model's classes, called late-bound as scripts call them: the manager, its
// lists (collections and enumerators), themes, articles and the synchronizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kelmirshare/foundation/QelErrDataMan.h"
#include "platform/com/ComUtil.h"
#include "platform/text/Codec.h"
#include "platform/win/PropSheet.h"
#include "platform/win/Window.h"
#include "platform/win/controls/BasicControls.h"
#include "tests/support/RunningWizard.h"
#include "tests/vyxman/ObjectModelFixture.h"
#include "vyxman/ArticleObjects.h"
#include "vyxman/Synchronizer.h"

namespace {

using kel::test::DataManHr;
using kel::test::Dsp;
using kel::test::ForeignArticle;
using kel::test::NewManager;
using kel::test::ObjectModel;
using kel::test::Outcome;
using kel::test::StoredText;

// Current returns this HRESULT while an enumerator stands on no element: before the first
// MoveNext, past the end and after Reset. The literal does not fit a signed 32-bit value, hence
// the cast; its top bit makes FAILED true for it.
constexpr HRESULT kNoCurrent = static_cast<HRESULT>(0x80131509);
// NewTheme guarantees at least one element. The walk takes its length from Count, since other
// themes may be stored as well.
TEST_F(ObjectModel, CurrentAnswersOnlyOnAnElement) {
  NewTheme();
  Dsp themes = manager.Obj(u"Themes").Obj(u"GetEnumerator");
  ASSERT_TRUE(themes);
  EXPECT_EQ(themes.Hr(u"Current"), kNoCurrent) << "before the first MoveNext";
  EXPECT_EQ(themes.Long(u"Index"), -1);
  const long count = themes.Long(u"Count");
  ASSERT_GE(count, 1);
  // Driven by Count and not by MoveNext, so a Count that disagrees with the real number of
  // elements fails either in the loop or at the MoveNext after it.
  for (long i = 0; i < count; ++i) {
    EXPECT_EQ(themes.Long(u"MoveNext"), VARIANT_TRUE);
    Dsp first = themes.Obj(u"Current");
    Dsp second = themes.Obj(u"Current");
    // Both references are held at this point, so a freed address cannot be reused and make two
    // separate copies look like one object.
    EXPECT_NE(first.get(), second.get()) << "each Current is a new copy";
    EXPECT_EQ(first.Long(u"ID"), second.Long(u"ID"));
  }
  EXPECT_EQ(themes.Long(u"MoveNext"), VARIANT_FALSE);
  EXPECT_EQ(themes.Hr(u"Current"), kNoCurrent) << "after the end";
  EXPECT_EQ(themes.Long(u"MoveNext"), VARIANT_FALSE) << "stays exhausted";
  EXPECT_EQ(themes.Hr(u"Reset"), S_OK);
  EXPECT_EQ(themes.Hr(u"Current"), kNoCurrent) << "after Reset";
  EXPECT_EQ(themes.Long(u"MoveNext"), VARIANT_TRUE) << "Reset starts over";
}

// A list made by NewObject starts empty and is filled with Add. It stores copies, and it accepts
// only objects of its own kind made by this server; other objects get E_POINTER and leave Count
// unchanged.
TEST_F(ObjectModel, AnOwnListTakesCopiesOfOwnArticlesOnly) {
  NewTheme();
  Dsp a = NewArticle(u"First");
  Dsp b = NewArticle(u"Second");
  Dsp theme = manager.Obj(u"CurrentTheme");
  // The braces turn the enumerator into a long, which selects the long constructor of _variant_t
  // and so passes a VT_I4.
  Dsp list = manager.Obj(u"NewObject", {_variant_t(long{objArticlesEnum})});
  ASSERT_TRUE(list);
  EXPECT_EQ(list.Long(u"Count"), 0);
  EXPECT_EQ(list.Hr(u"Add", {_variant_t(a.get())}), S_OK);
  EXPECT_EQ(list.Hr(u"Add", {_variant_t(b.get())}), S_OK);
  EXPECT_EQ(list.Hr(u"Add", {_variant_t(theme.get())}), E_POINTER) << "a theme is no article";
  // This object answers QueryInterface for IID_IVyxArticle, so asking for the interface is not
  // enough to tell it from a real article. It lives on the stack, and its Release only counts down
  // and never deletes.
  ForeignArticle foreign;
  EXPECT_EQ(list.Hr(u"Add", {_variant_t(static_cast<IDispatch*>(&foreign))}), E_POINTER)
      << "an object of another server is never taken for one of ours";
  // The title changes after Add, so the walk below must still give "First" if the list holds a
  // copy, and would give "Changed later" if it held the object itself.
  a.Put(u"Title", u"Changed later");
  EXPECT_EQ(list.Long(u"Count"), 2);
  // A list starts before its first element, so no Reset is needed. Elements come in the order they
  // were added.
  std::u16string titles;
  while (list.Long(u"MoveNext")) titles += list.Obj(u"Current").Text(u"Title") + u";";
  EXPECT_EQ(titles, u"First;Second;");

  Dsp themes = manager.Obj(u"NewObject", {_variant_t(long{objThemesEnum})});
  // The same rule the other way round: a theme list refuses an article and takes a theme.
  EXPECT_EQ(themes.Hr(u"Add", {_variant_t(a.get())}), E_POINTER);
  EXPECT_EQ(themes.Hr(u"Add", {_variant_t(theme.get())}), S_OK);
  EXPECT_EQ(themes.Long(u"Count"), 1);
}

// Outcome.hr holds the failure whether Invoke returns it directly or raises an exception, because
// Call replaces DISP_E_EXCEPTION with the scode.
TEST_F(ObjectModel, MembersWithoutBehaviourAnswerNotImplemented) {
  NewTheme();
  Dsp themeCol = manager.Obj(u"Themes");
  Dsp articleCol = manager.Obj(u"Articles", {_variant_t(long{queryAll})});
  Dsp enumerators[] = {themeCol.Obj(u"GetEnumerator"), articleCol.Obj(u"GetEnumerator"),
                       manager.Obj(u"NewObject", {_variant_t(long{objArticlesEnum})})};
  for (const Dsp& e : enumerators) {
    EXPECT_EQ(e.Hr(u"Sort", {_variant_t(u"Title")}), E_NOTIMPL);
    EXPECT_EQ(e.Hr(u"IsIDWithin", {_variant_t(1L)}), E_NOTIMPL);
  }
  // Entry 0 came from the theme collection. Its Add is not implemented at all, unlike that of a
  // list made by NewObject, which answers E_POINTER for a wrong object.
  EXPECT_EQ(enumerators[0].Hr(u"Add", {_variant_t(themeCol.get())}), E_NOTIMPL);
  EXPECT_EQ(themeCol.Hr(u"Add", {_variant_t(themeCol.get())}), E_NOTIMPL);
  EXPECT_EQ(themeCol.Hr(u"ParentID"), E_NOTIMPL);
  for (long kind : {1L, 2L, 4L, 0L, 99L})
    EXPECT_EQ(manager.Hr(u"NewObject", {_variant_t(kind)}), E_NOTIMPL) << kind;
}

// The members the report engine calls through the interface's table, not by name.
TEST_F(ObjectModel, TheReportEnginesSlotsWorkEarlyBound) {
  // The interface pointers below are raw: each one must be released by hand or given to a Dsp,
  // which takes over the reference. One left over keeps an object alive and fails the
  // DllCanUnloadNow check in TearDown.
  const long themeId = NewTheme();
  IVyxManager* early = nullptr;
  ASSERT_EQ(manager.get()->QueryInterface(IID_IVyxManager, reinterpret_cast<void**>(&early)), S_OK);
  EXPECT_EQ(early->Login(themeId, VARIANT_FALSE), S_OK);
  IVyxCollection* articles = nullptr;
  ASSERT_EQ(early->get_Articles(queryTasks, &articles), S_OK);
  IDispatch* made = nullptr;
  ASSERT_EQ(articles->New(&made), S_OK);
  // Takes over the reference from New without an AddRef, so made must not be released separately.
  Dsp article(made);
  article.Put(u"Title", u"Early");
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  IDispatch* read = nullptr;
  EXPECT_EQ(articles->Read(article.Long(u"ID"), &read), S_OK);
  EXPECT_EQ(Dsp(read).Text(u"Title"), u"Early");
  articles->Release();
  IDispatch* list = nullptr;
  ASSERT_EQ(early->NewObject(objArticlesEnum, &list), S_OK);
  IEnumerator* added = nullptr;
  // list and added are two counted references to the same list, so both are released below.
  ASSERT_EQ(list->QueryInterface(IID_IEnumerator, reinterpret_cast<void**>(&added)), S_OK);
  EXPECT_EQ(added->Add(article.get()), S_OK);
  LONG count = 0;
  EXPECT_EQ(added->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(added->get_Count(nullptr), E_POINTER) << "an out pointer is checked";
  added->Release();
  list->Release();
  IVyxCollection* themes = nullptr;
  ASSERT_EQ(early->get_Themes(&themes), S_OK);
  IDispatch* theme = nullptr;
  EXPECT_EQ(themes->Read(themeId, &theme), S_OK);
  EXPECT_EQ(Dsp(theme).Long(u"ID"), themeId);
  themes->Release();
  // No button press is arranged for this call, so the null out pointer must be refused before a
  // dialog opens; nothing here would close one.
  EXPECT_EQ(early->ShowNewItemDlg(0, static_cast<NewItemDlgType>(0), nullptr, nullptr), E_POINTER);
  early->Release();
}

// Each button press is arranged before the call it belongs to, because ShowNewItemDlg returns only
// when the choice has been made.
TEST_F(ObjectModel, TheNewItemDialogHandsOutTheChoiceOrNothing) {
  NewTheme();
  IVyxManager* early = nullptr;
  ASSERT_EQ(manager.get()->QueryInterface(IID_IVyxManager, reinterpret_cast<void**>(&early)), S_OK);
  // A non-null dummy that is never dereferenced. The null check after the cancelled call then
  // proves that the call itself cleared the pointer.
  IVyxShowNewItemDlgInit* init = reinterpret_cast<IVyxShowNewItemDlgInit*>(1);
  kel::test::PressInRunningWizard(IDCANCEL);
  // Cancelling is no error: the call returns S_OK with a null object, so a caller has to test the
  // pointer and not just the HRESULT.
  EXPECT_EQ(early->ShowNewItemDlg(0, nidTitle, nullptr, &init), S_OK);
  EXPECT_EQ(init, nullptr) << "cancelled: no result";

  kel::test::PressInRunningWizard(ID_WIZFINISH);
  _bstr_t title(u"Report");
  ASSERT_EQ(early->ShowNewItemDlg(0, nidTitle, title, &init), S_OK);
  ASSERT_NE(init, nullptr);
  // get_Title hands out a string that belongs to the caller, which is why it is freed after the
  // comparison.
  BSTR chosen = nullptr;
  EXPECT_EQ(init->get_Title(&chosen), S_OK);
  EXPECT_EQ(CString(chosen), CString(u"Report"));
  SysFreeString(chosen);
  // Starts with a value other than the expected nidEmpty, so a getter that writes nothing is
  // noticed.
  NewItemDlgType type = nidCopy;
  EXPECT_EQ(init->get_Type(&type), S_OK);
  EXPECT_EQ(type, nidEmpty);
  EXPECT_EQ(init->Init(nullptr), E_POINTER) << "only an article of this server";
  IVyxTheme* current = nullptr;
  EXPECT_EQ(early->get_CurrentTheme(&current), S_OK);
  ASSERT_NE(current, nullptr) << "the manager is logged into the chosen theme";
  current->Release();
  init->Release();
  early->Release();
}

// NewTheme is left out on purpose, as it would log the manager in. Call keeps the raw variant,
// because "no theme" may arrive as VT_EMPTY or as a null VT_DISPATCH; vt is tested before the
// pointer is read.
TEST_F(ObjectModel, CurrentThemeBeforeLoginIsNone) {
  Outcome out = manager.Call(u"CurrentTheme", DISPATCH_PROPERTYGET);
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_TRUE(out.value.vt == VT_EMPTY || (out.value.vt == VT_DISPATCH && !out.value.pdispVal));
}

// An unknown id is treated differently by the two members: Read succeeds without an object, while
// Remove fails with a data-manager error.
TEST_F(ObjectModel, ThemeCollectionReadsFindsAndRemoves) {
  const long id = NewTheme(u"Findable");
  Dsp themes = manager.Obj(u"Themes");
  const std::u16string name = themes.Obj(u"Read", {_variant_t(id)}).Text(u"Name");
  // UniqueName adds a running number to the stem, so within this run the name belongs to one theme
  // only. The next line searches for the same text by another field and must find nothing.
  EXPECT_EQ(themes.Obj(u"Find", {_variant_t(name.c_str()), _variant_t(long{fndName})}).Long(u"Count"), 1);
  EXPECT_EQ(themes.Obj(u"Find", {_variant_t(name.c_str()), _variant_t(long{fndTitle})}).Long(u"Count"), 0);
  Outcome missing = themes.Call(u"Read", DISPATCH_METHOD, {_variant_t(999999L)});
  EXPECT_EQ(missing.hr, S_OK);
  EXPECT_TRUE(missing.value.vt == VT_EMPTY || !missing.value.pdispVal) << "no object for an unknown id";
  // DataManHr(12009) is 0x80040000 | 0x2EE9, that is 0x80042EE9.
  EXPECT_EQ(themes.Hr(u"Remove", {_variant_t(999999L), _variant_t(short{0})}), DataManHr(12009));
}

// The element below KelmirFind decides what the returned enumerator yields: Themes gives theme
// objects, Articles gives article objects.
TEST_F(ObjectModel, FindXMLAnswersThemesOrArticlesAsTheQueryAsks) {
  NewTheme();
  NewArticle(u"Found by the query");
  Dsp themes = manager.Obj(u"FindXML", {_variant_t(u"<KelmirFind><Themes><RecentUsed/></Themes></KelmirFind>")});
  ASSERT_TRUE(themes);
  ASSERT_TRUE(themes.Long(u"MoveNext"));
  Dsp theme = themes.Obj(u"Current");
  // The kind of object is recognised by asking for a member by name: UserID must resolve on the
  // element and read without an error.
  EXPECT_EQ(theme.Call(u"UserID", DISPATCH_PROPERTYGET).hr, S_OK) << "a theme object";

  Dsp articles = manager.Obj(u"FindXML", {_variant_t(u"<KelmirFind><Articles><Type>Task</Type></Articles></KelmirFind>")});
  ASSERT_TRUE(articles);
  EXPECT_EQ(articles.Long(u"Count"), 1);
  ASSERT_TRUE(articles.Long(u"MoveNext"));
  EXPECT_EQ(articles.Obj(u"Current").Text(u"Title"), u"Found by the query");
}

// ItemsCounter returns one flat, comma-separated string in which theme ids and counts alternate,
// so the number of items must be even.
TEST_F(ObjectModel, ItemsCounterListsPairsAndRefusesOtherCodes) {
  const long id = NewTheme();
  const std::u16string all = manager.Text(u"ItemsCounter", {_variant_t(long{fxttAllThemes}), _variant_t(long{qcdUnread})});
  // The items are the commas plus one, but zero for an empty string. "3,2,8,1" has three commas
  // and so four items, which makes two pairs.
  size_t items = all.empty() ? 0 : 1;
  for (char16_t c : all) items += c == u',';
  EXPECT_EQ(items % 2, 0u) << "theme id and count pairs: " << kel::Utf16ToUtf8(all);
  EXPECT_EQ(manager.Hr(u"ItemsCounter", {_variant_t(id), _variant_t(long{qcdEveryThing})}), DataManHr(12014));
}

// Putting Flags does not replace the value: bits the user may not set are dropped, the permitted
// one is added, and bits already set stay.
TEST_F(ObjectModel, ThemeRowSettersKeepTheirRules) {
  const long id = NewTheme();
  Dsp theme = manager.Obj(u"Themes").Obj(u"Read", {_variant_t(id)});
  const long before = theme.Long(u"Flags");
  theme.Put(u"Flags", _variant_t(long{gfSuspend}));
  EXPECT_EQ(theme.Long(u"Flags"), before) << "not a bit the user sets";
  EXPECT_EQ(theme.Long(u"SettingL", {_variant_t(34L)}), 0);
  // Two bits go in and one arrives: gfSuspend is filtered out again and just 0x8000 is added. If
  // Flags was 0 before, it now reads 0x8000.
  theme.Put(u"Flags", _variant_t(long{gfMobilityThemeType} | long{gfSuspend}));
  EXPECT_EQ(theme.Long(u"Flags"), before | 0x8000);
  EXPECT_EQ(theme.Long(u"SettingL", {_variant_t(34L)}), 1) << "mobility sync switched on at once";
  theme.Put(u"Flags", _variant_t(0L));
  EXPECT_EQ(theme.Long(u"Flags"), before | 0x8000) << "never cleared through Flags";

  // The address is converted to lower case when it is put, so it already reads back changed before
  // Update.
  theme.Put(u"UserID", u"Anna.Berg@Example.ORG");
  EXPECT_EQ(theme.Text(u"UserID"), u"anna.berg@example.org");
  theme.Put(u"Password", u"open sesame");
  // The row has to be stored first, because StoredText opens the database file by itself and does
  // not see values held only in the object.
  EXPECT_EQ(theme.Hr(u"Update"), S_OK);
  const std::string column = StoredText(manager, "SELECT Password FROM Themes WHERE ThemeID = ?", id);
  EXPECT_EQ(column.find("open sesame"), std::string::npos);
  // StoredText returns "<no row>" if nothing was found, so an empty string proves that the row
  // exists and its column is null or empty.
  EXPECT_EQ(column, "") << "the digest lives in the credential file only";
  EXPECT_EQ(theme.Hr(u"Clean", {_variant_t(4L), _variant_t(77L)}), S_OK) << "an unknown kind does nothing";
}

// ---- the counted link to the manager.

TEST_F(ObjectModel, ListsOutliveTheManagerTheyCameFrom) {
  // Only the enumerator and the collection are kept here; the temporary objects they came from are
  // already released. These two must keep the first manager and its data usable on their own.
  NewTheme();
  NewArticle(u"Kept alive");
  Dsp articles = manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Obj(u"GetEnumerator");
  Dsp themes = manager.Obj(u"Themes");
  manager = NewManager();  // the first manager's last reference held by the test goes
  ASSERT_TRUE(articles.Long(u"MoveNext"));
  Dsp article = articles.Obj(u"Current");
  EXPECT_EQ(article.Text(u"Title"), u"Kept alive");
  article.Put(u"Text", u"still bound to its data manager");
  EXPECT_EQ(article.Hr(u"Update"), S_OK);
  EXPECT_GE(themes.Obj(u"GetEnumerator").Long(u"Count"), 1);
  // The article leads back to the first manager, which is still logged into the theme. The one now
  // in the fixture has not been logged in, so it could not answer with this theme's ID.
  Dsp owner = article.Obj(u"Manager");
  EXPECT_EQ(owner.Obj(u"CurrentTheme").Long(u"ID"), article.Long(u"ThemeID"));
}

// Empty reports whether the query has a selection. The parent matters only for storing: without
// one, Update fails.
TEST_F(ObjectModel, AQueryIsEmptyUntilItSelectsAndNeedsAHolderToBeStored) {
  NewTheme();
  NewArticle(u"Selected");
  Dsp query = manager.Obj(u"NewObject", {_variant_t(long{objQuery})});
  ASSERT_TRUE(query);
  EXPECT_EQ(query.Long(u"Empty"), VARIANT_TRUE);
  query.Put(u"ParentID", 4711L);
  EXPECT_EQ(query.Long(u"Empty"), VARIANT_TRUE) << "the parent does not count";
  EXPECT_EQ(query.Long(u"ParentID"), 4711);
  // Takes the parent away again, so that the following Update fails for want of a holder and not
  // because 4711 might be unknown.
  query.Put(u"ParentID", 0L);
  EXPECT_EQ(query.Hr(u"Update"), DataManHr(12009)) << "no holder folder";
  query.Put(u"XMLQuery", u"<KelmirFind><Articles><Type>Task</Type></Articles></KelmirFind>");
  EXPECT_EQ(query.Long(u"Empty"), VARIANT_FALSE);
  // The Update above failed, so this also shows that a query can select without ever having been
  // stored.
  Dsp found = query.Obj(u"Enumerator");
  ASSERT_TRUE(found);
  ASSERT_TRUE(found.Long(u"MoveNext"));
  EXPECT_EQ(found.Obj(u"Current").Text(u"Title"), u"Selected");
}

TEST_F(ObjectModel, ArticleValuesKeepTheirScriptRules) {
  NewTheme();
  Dsp a = NewArticle(u"Values");
  // -1 stands for a missing number, so a caller cannot tell it from a stored -1.
  EXPECT_EQ(a.Long(u"ValueL", {_variant_t(5000L)}), -1) << "a missing long";
  EXPECT_EQ(static_cast<double>(a.Get(u"ValueD", {_variant_t(5000L)})), -1.0) << "a missing date";
  EXPECT_EQ(a.Text(u"Value", {_variant_t(5000L)}), u"");
  // Late binding turns any non-zero number into VARIANT_TRUE; an early-bound 1 is false.
  IVyxArticle* early = nullptr;
  ASSERT_EQ(a.get()->QueryInterface(IID_IVyxArticle, reinterpret_cast<void**>(&early)), S_OK);
  EXPECT_EQ(early->put_ValueB(5001, static_cast<VARIANT_BOOL>(1)), S_OK);
  early->Release();
  EXPECT_EQ(a.Long(u"ValueB", {_variant_t(5001L)}), VARIANT_FALSE) << "only -1 is true";
  // Put appends the value to the keys, so the key 5001 comes first and the value last, as a
  // property put with an index requires.
  a.Put(u"ValueB", _variant_t(true), {_variant_t(5001L)});
  EXPECT_EQ(a.Long(u"ValueB", {_variant_t(5001L)}), VARIANT_TRUE);
  // Of 0x1FFFF the low 16 bits, 0xFFFF, are kept; read as a signed 16-bit number they are -1.
  a.Put(u"Hidden", 0x1FFFFL);
  EXPECT_EQ(a.Long(u"Hidden"), -1) << "16 bits kept, read back with their sign";
  EXPECT_EQ(a.Text(u"TextTransformed", {_variant_t(3L)}), u"");
  ASSERT_EQ(a.get()->QueryInterface(IID_IVyxArticle, reinterpret_cast<void**>(&early)), S_OK);
  // The mark is set with VARIANT_TRUE first, so that the later put of 1 is seen to clear it and
  // does not merely find it unset.
  EXPECT_EQ(early->put_ModifyInfoSet(static_cast<VyxModifyType>(4), VARIANT_TRUE), S_OK);
  VARIANT_BOOL set = VARIANT_FALSE;
  EXPECT_EQ(early->get_ModifyInfoSet(static_cast<VyxModifyType>(4), &set), S_OK);
  EXPECT_EQ(set, VARIANT_TRUE);
  EXPECT_EQ(early->put_ModifyInfoSet(static_cast<VyxModifyType>(4), static_cast<VARIANT_BOOL>(1)), S_OK);
  EXPECT_EQ(early->get_ModifyInfoSet(static_cast<VyxModifyType>(4), &set), S_OK);
  EXPECT_EQ(set, VARIANT_FALSE) << "1 clears the mark";
  early->Release();
}

// Each QueryInterface for a typed interface makes a separate view object, but all views share the
// article's data and, as COM demands, its IUnknown. Views must therefore not be compared by their
// own pointers.
TEST_F(ObjectModel, TypedViewsAreNewObjectsOfTheSameArticle) {
  NewTheme();
  Dsp task = NewArticle(u"Typed");
  Dsp note = NewArticle(u"Not a task", queryUrls);
  IVyxTask* first = nullptr;
  IVyxTask* second = nullptr;
  ASSERT_EQ(task.get()->QueryInterface(IID_IVyxTask, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(task.get()->QueryInterface(IID_IVyxTask, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_NE(static_cast<void*>(first), static_cast<void*>(second));
  // COM identity is decided by the pointer returned for IID_IUnknown. Both queries add a
  // reference, hence the two releases.
  IUnknown* identity = nullptr;
  IUnknown* viaView = nullptr;
  task.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaView));
  EXPECT_EQ(identity, viaView) << "the view reaches the article's identity";
  identity->Release();
  viaView->Release();
  second->Release();
  // From here on, first is the test's only reference, so the status calls work only if the view
  // itself holds the article.
  task.Reset();  // the view keeps its article
  EXPECT_EQ(first->put_Status(tskCompleted), S_OK);
  VyxTaskStatus status = tskNotStarted;
  EXPECT_EQ(first->get_Status(&status), S_OK);
  EXPECT_EQ(status, tskCompleted);
  first->Release();

  IVyxTask* refused = nullptr;
  // An article of the wrong kind is refused with a data-manager error, 0x80042F11, and not with
  // E_NOINTERFACE. Callers should use FAILED here and not compare with a single code.
  EXPECT_EQ(note.get()->QueryInterface(IID_IVyxTask, reinterpret_cast<void**>(&refused)), DataManHr(12049));
  EXPECT_EQ(refused, nullptr);
  // GetErrorInfo returns S_OK only if the thread has an error object. It hands that object over,
  // so it has to be released here.
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << "the refusal comes with error information";
  if (info) info->Release();
  EXPECT_EQ(note.get()->QueryInterface(IID_IVyxRole, reinterpret_cast<void**>(&refused)), E_NOINTERFACE);
}

// A script's walk: log in, read the theme's tasks, change one's status, store it and
// read it back, all by name.
TEST_F(ObjectModel, AScriptWalksAThemeByName) {
  const long themeId = NewTheme(u"Walk");
  NewArticle(u"Write the report");
  // A fresh manager has to log in and read the theme and its task from storage, instead of going
  // on with the objects that created them.
  manager = NewManager();
  ASSERT_EQ(manager.Hr(u"Login", {_variant_t(themeId), _variant_t(false)}), S_OK);
  EXPECT_EQ(manager.Obj(u"CurrentTheme").Long(u"ID"), themeId);
  Dsp tasks = manager.Obj(u"Articles", {_variant_t(long{queryTasks})});
  Dsp walk = tasks.Obj(u"GetEnumerator");
  ASSERT_TRUE(walk.Long(u"MoveNext"));
  Dsp article = walk.Obj(u"Current");
  const long id = article.Long(u"ID");
  IVyxTask* view = nullptr;
  ASSERT_EQ(article.get()->QueryInterface(IID_IVyxTask, reinterpret_cast<void**>(&view)), S_OK);
  // Takes over the view's reference. The cast keeps the typed view's own dispatch, so Status is
  // looked up on the task view and not on the plain article.
  Dsp task(static_cast<IDispatch*>(view));
  task.Put(u"Status", long{tskInProgress});
  EXPECT_EQ(task.Hr(u"Update"), S_OK);
  IVyxTask* back = nullptr;
  // Reads a new object by id, so the status found below comes from the stored row and not from the
  // object just changed.
  Dsp reread = tasks.Obj(u"Read", {_variant_t(id)});
  ASSERT_EQ(reread.get()->QueryInterface(IID_IVyxTask, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(Dsp(static_cast<IDispatch*>(back)).Long(u"Status"), tskInProgress);
}

// ---- the synchronizer.

struct FakeEngineLog {
  // Counts the SetNotify calls, including those with a null sink; sinkPresent tells what the
  // latest one passed.
  int sinkSet = 0;
  bool sinkPresent = false;
  bool lastMd5 = true;
  bool initialized = false;
  // What the latest ShowSyncInfo returned to the engine, after the synchronizer has translated the
  // sink's answer.
  VyxSyncNotifyReply reply = syncContinue;
};
// Global because the factory gives each engine away to its synchronizer, leaving the test no
// pointer to it. SetUp puts it back to its defaults for each case.
FakeEngineLog g_fake;

// A sync engine with the shared library's error rule: a server refusal (code 7) is
// raised without a sink and notified with one.
class FakeEngine final : public VyxMan::ISyncEngine {
 public:
  void SetNotify(ISyncNotify* sink) override {
    m_sink = sink;
    ++g_fake.sinkSet;
    g_fake.sinkPresent = sink != nullptr;
  }
  void Initialize(const QelDataMan::MManager* man) override { g_fake.initialized = man != nullptr; }
  void SetLanguage(const CString&) override {}
  // Records the flag after its conversion from VARIANT_BOOL, which is where a 1 and a -1 must
  // part.
  void CheckUserPW(const CString&, const CString&, bool md5) override { g_fake.lastMd5 = md5; }
  bool CreateAccount(const CString&, const CString&, const CString&, const CString&, bool) override { return true; }
  void FetchMLoc(long, long, bool) override {}
  void GetDocument(long, long) override {}
  long GetDocumentLinkPrav(long, long) override { return 0; }
  // A fixed text with a tab and a line end, to show that the string reaches the caller unchanged.
  CString GetThemes(long) override { return u"a\tA\n"; }
  void ReleaseMLoc(long, long) override {}
  void RestoreArticle(long, long) override {}
  void SyncArticle(long, long) override {}
  // Always refuses. Without a sink the refusal leaves as an exception, which the caller sees as a
  // failed HRESULT; with one it is reported, the reply is logged and the result is false.
  bool SyncTheme(long themeId, long) override {
    if (!m_sink) throw KelmirShare::QelErrDataMan(10007, CString(u"refused by the server"));
    CSyncInfo info;
    info.Init(syncShowError, themeId, 10007, u"refused by the server");
    g_fake.reply = m_sink->ShowSyncInfo(info);
    return false;
  }
  void JoinTheme(long) override {}
  void SyncOutlAppnts(bool) override {}
  CString RequestOutlAppnts(long, const CString&, double, double) override { return CString(); }

 private:
  // Borrowed, not counted: whoever calls SetNotify must keep the sink alive as long as the engine
  // may use it.
  ISyncNotify* m_sink = nullptr;
};

// Lives on the test's stack. Release therefore only counts and never deletes, which also lets a
// test read refs after the synchronizer has let go.
class Sink final : public IVyxSyncNotify {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IVyxSyncNotify) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT ShowSyncInfo(IVyxSyncInfo* info, VyxSyncNotifyReply* reply) override {
    LONG value = 0;
    info->get_Value(&value);
    seen = value;
    BSTR text = nullptr;
    info->get_Text(&text);
    seenText = text ? text : u"";
    SysFreeString(text);
    // Fails after recording the message and without writing reply, so the synchronizer has to
    // supply a reply of its own.
    if (fail) return E_FAIL;
    *reply = answer;
    return S_OK;
  }
  // Starts at 1 for the test's own reference; anything above that is held by others.
  ULONG refs = 1;
  long seen = 0;
  std::u16string seenText;
  VyxSyncNotifyReply answer = syncContinue;
  bool fail = false;
};

class Synchronizer : public ObjectModel {
 protected:
  // The log is cleared and the factory installed before the manager exists, so an engine made from
  // then on is a FakeEngine.
  void SetUp() override {
    g_fake = FakeEngineLog{};
    VyxMan::SetSyncEngineFactory([]() -> std::unique_ptr<VyxMan::ISyncEngine> { return std::make_unique<FakeEngine>(); });
    ObjectModel::SetUp();
  }
  // Removes the fake factory before the base class releases the manager and checks that no object
  // is left.
  void TearDown() override {
    VyxMan::SetSyncEngineFactory(nullptr);
    ObjectModel::TearDown();
  }
  // Makes a synchronizer directly, without a manager. The caller owns the returned reference and
  // must release it.
  IVyxSynchronizer* MakeByProgId() {
    IVyxSynchronizer* s = nullptr;
    EXPECT_EQ(VyxMan::CreateSynchronizer(IID_IVyxSynchronizer, reinterpret_cast<void**>(&s)), S_OK);
    return s;
  }
};

// Advise decides how a failure is reported: before it, SyncTheme returns the error as its HRESULT;
// after it, even with a null sink, the call returns S_OK and ok becomes VARIANT_FALSE.
TEST_F(Synchronizer, FailuresAreErrorsUntilAdviseThenNotifications) {
  IVyxSynchronizer* sync = MakeByProgId();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(sync->SyncTheme(3, static_cast<SyncType>(0), &ok), DataManHr(10007)) << "before Advise";

  EXPECT_EQ(sync->Advise(nullptr), S_OK);
  EXPECT_EQ(g_fake.sinkSet, 1) << "the bridge is registered also for a null sink";
  // Set back to true, so that VARIANT_FALSE afterwards must have been written by the call.
  ok = VARIANT_TRUE;
  EXPECT_EQ(sync->SyncTheme(3, static_cast<SyncType>(0), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(g_fake.reply, syncContinue) << "no sink: continue";

  Sink sink;
  EXPECT_EQ(sync->Advise(&sink), S_OK);
  EXPECT_EQ(sink.refs, 2u) << "the synchronizer holds the sink";
  sink.answer = syncUserAbort;
  EXPECT_EQ(sync->SyncTheme(3, static_cast<SyncType>(0), &ok), S_OK);
  EXPECT_EQ(sink.seen, 10007);
  EXPECT_EQ(sink.seenText, u"refused by the server");
  EXPECT_EQ(g_fake.reply, syncUserAbort) << "the sink's abort reaches the engine";
  // sink.answer is still syncUserAbort and so is the last logged reply. A syncContinue can
  // therefore come only from the synchronizer's handling of the failure.
  sink.fail = true;
  EXPECT_EQ(sync->SyncTheme(3, static_cast<SyncType>(0), &ok), S_OK);
  EXPECT_EQ(g_fake.reply, syncContinue) << "a failing sink counts as continue";

  // A plain conversion to bool would make both values true. Only VARIANT_TRUE, which is -1, may
  // reach the engine as true; 1 must arrive as false.
  for (VARIANT_BOOL md5 : {static_cast<VARIANT_BOOL>(1), VARIANT_TRUE}) {
    EXPECT_EQ(sync->CheckUserPW(_bstr_t(u"a@b.c"), _bstr_t(u"pw"), md5), S_OK);
    EXPECT_EQ(g_fake.lastMd5, md5 == VARIANT_TRUE) << "only -1 means a digest";
  }
  // Must happen while sink is still in scope, because the synchronizer releases its reference to
  // it here.
  sync->Release();
  EXPECT_EQ(sink.refs, 1u) << "released with the synchronizer";
}

// The same synchronizer reached through the manager and by name; here the engine is also
// initialized with the manager's data manager.
TEST_F(Synchronizer, MadeByTheManagerItIsCalledByName) {
  Dsp sync = manager.Obj(u"NewObject", {_variant_t(long{objSyncObject})});
  ASSERT_TRUE(sync);
  EXPECT_TRUE(g_fake.initialized) << "bound to the manager's data manager";
  EXPECT_EQ(sync.Text(u"GetThemes", {_variant_t(1L)}), u"a\tA\n");
  // Advise was not called, so the engine's exception comes back as an error: 10007 is 0x2717,
  // which gives 0x80042717.
  EXPECT_EQ(sync.Call(u"SyncTheme", DISPATCH_METHOD, {_variant_t(3L), _variant_t(0L)}).hr, DataManHr(10007));
  sync.Put(u"Language", u"de");
  IVyxSynchronizer* early = nullptr;
  ASSERT_EQ(sync.get()->QueryInterface(IID_IVyxSynchronizer, reinterpret_cast<void**>(&early)), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The fake engine returns a C++ true, which has to come out as VARIANT_TRUE, that is -1 and not
  // 1; ok starts false so that a missing write shows.
  EXPECT_EQ(early->CreateAccount(_bstr_t(u"a@b.c"), _bstr_t(u"pw"), _bstr_t(u"A"), _bstr_t(u"a"), VARIANT_FALSE, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  early->Release();
}

}  // namespace
