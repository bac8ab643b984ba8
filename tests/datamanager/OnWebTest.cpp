/*
 * Tests how web pages are opened for the user: which address each command leads to, when a theme's
 * online key is fetched and added, and what is shown while that runs. A page request builds its
 * address, takes the key from the cache or from the fetcher under a wait window, and hands the
 * link to the launcher. The fixture replaces the launcher, the message boxes, the connection
 * probes, the clock and the fetcher, so a test compares what was recorded. The key cache and the
 * replaced hooks outlive a single test and have to be reset around each one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/OnWeb.h"
#include "kelmirshare/foundation/StringRes.h"
#include "kelmirshare/foundation/WaitCursor.h"
#include "platform/time/Clock.h"
#include "platform/text/Codec.h"
#include "platform/ui/MessageBox.h"
#include "platform/win/Window.h"
#include "platform/wininet/WinInet.h"
#include "tests/datamanager/ManLightTestUtil.h"
#include "tests/platform/RecordingLauncher.h"

namespace {

using namespace QelDataMan;
using kel::test::Fmt;
using kel::ui::RecordingMessageBoxService;
using OnWebEvent = RecordingMessageBoxService::UiEvent;

// 2026-03-02 10:00:00 UTC (the test main pins UTC).
constexpr int64_t kStart = 1772445600LL * 1000000;
// The pinned clock counts in microseconds, hence the factor of a million here and in SetClock.
constexpr int64_t kMinute = 60LL * 1000000;

// The page and key functions with a recording interface, a recording launcher, the
// computer online, a pinned clock and a key fetcher that counts its calls.
class OnWebTest : public kel::test::ManLightTestBase {
 protected:
  // Each setter returns the hook it replaced, which is kept for TearDown. The cache is emptied
  // first, since a key left by an earlier test would hide a fetch.
  void SetUp() override {
    ManLightTestBase::SetUp();
    KelmirOnWeb::ClearOnlineKeyCache();
    m_oldProbe = kel::SetInternetConnectionProbe([this] { return online; });
    m_oldDialer = kel::SetInternetDialer([this] { return online; });
    // The lambda reads the fixture's fields through this, so it must be taken out before the
    // fixture is destroyed. It notes the theme before it can fail, so failed attempts are counted
    // too.
    m_oldFetcher = KelmirOnWeb::SetOnlineKeyFetcher([this](long themeId) {
      fetched.push_back(themeId);
      // The wait window is up while the server is asked.
      std::vector<OnWebEvent> events = recorder.UiEvents();
      // The wait window sends its text last, so a final text event whose dialog still exists means
      // that the window is complete and open at this moment.
      waitShown.push_back(!events.empty() && events.back().kind == OnWebEvent::kText && IsWindow(events.back().dialog));
      if (fail) throw std::runtime_error("no server");
      return key;
    });
    kel::SetFixedClock(kStart);
    serverTheme = MakeTheme(u"TeamSite", u"https://srv.example/kelmir/sync", 0);
  }
  // The hooks go back before the fixture's fields disappear, as they refer to them. The UseSSL
  // setting is stored outside the fixture and would otherwise carry over to later tests.
  void TearDown() override {
    kel::ResetClock();
    KelmirOnWeb::SetOnlineKeyFetcher(m_oldFetcher);
    kel::SetInternetConnectionProbe(m_oldProbe);
    kel::SetInternetDialer(m_oldDialer);
    DeleteAppKey(u"Options", u"UseSSL");
    KelmirOnWeb::ClearOnlineKeyCache();
    ManLightTestBase::TearDown();
  }

  // A bare theme row (the user's role in it is of no concern here).
  MThemeEx MakeTheme(const CString& name, const CString& server, long flags) {
    MTheme t(m.get());
    t.SetName(name);
    t.SetServer(server);
    t.SetFlags(flags);
    t.SetDataDir(CString::FromUtf8(dataDir));
    t.Update();
    return MThemeEx(t);
  }
  // The offset counts from kStart and not from the current setting, so a smaller value than before
  // turns the clock back.
  void SetClock(int64_t minutes, int64_t seconds = 0) { kel::SetFixedClock(kStart + minutes * kMinute + seconds * 1000000); }
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : recorder.Boxes()) texts.push_back(box.text);
    return texts;
  }
  static std::u16string Text(int id) { return CStringResource(id).Str(); }

  RecordingMessageBoxService recorder;
  // Declared after the recorder it points to, so it is destroyed first and the recorder outlives
  // its use.
  kel::ui::ScopedMessageBoxService useRecorder{&recorder};
  kel::test::RecordingLauncher launcher;
  // Read by both the connection probe and the dialer, so with false a dial attempt cannot bring
  // the connection up either.
  bool online = true;
  bool fail = false;
  // What the fetcher hands back; an empty string plays a server that answers without a key.
  CString key = u"K3y";
  std::vector<long> fetched;
  std::vector<bool> waitShown;
  MThemeEx serverTheme;

 private:
  kel::InternetStateProbe m_oldProbe;
  kel::InternetStateProbe m_oldDialer;
  KelmirOnWeb::OnlineKeyFetcher m_oldFetcher;
};

// ---- The wait window --------------------------------------------------------------------

// The wait cursor of a step: the cursor it replaced comes back once, by Restore (a
// step that shows a question halfway) or at its end, never twice.
TEST(WaitCursorScope, TheReplacedCursorComesBackOnceByRestoreOrAtTheEnd) {
  // Three different cursors keep the outcomes apart: the arrow is the replaced one, and the cross
  // stands for a cursor somebody else sets after Restore.
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  struct Case {
    int restores;         // Restore calls before the end
    bool changedBetween;  // another cursor set after the first Restore
    HCURSOR atEnd;
  } cases[] = {{0, false, arrow}, {1, false, arrow}, {2, false, arrow}, {1, true, cross}};
  // In the last case Restore brings the arrow back and the cross is set afterwards. The cross has
  // to survive the end of the scope, since a second restore would overwrite a cursor that the
  // scope did not set.
  for (const Case& c : cases) {
    // Every case needs the arrow as the replaced cursor, and the case before may have left another
    // one.
    SetCursor(arrow);
    {
      CWaitCursorScope scope;
      EXPECT_EQ(GetCursor(), wait);
      for (int i = 0; i < c.restores; ++i) {
        scope.Restore();
        EXPECT_EQ(GetCursor(), arrow) << c.restores;
        if (c.changedBetween) SetCursor(cross);
      }
    }
    EXPECT_EQ(GetCursor(), c.atEnd) << c.restores << (c.changedBetween ? " changed" : "");
  }
}

// The order is part of the behaviour: the cursor changes before the window is created and comes
// back after it is destroyed, so the wait cursor covers the whole life of the window.
TEST_F(OnWebTest, WaitWindowSetsTheCursorFirstAndRestoresItWhenDestroyed) {
  HCURSOR before = GetCursor();
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  // A made-up handle that is merely compared, to show that the active window becomes the owner
  // when no parent is given.
  HWND active = reinterpret_cast<HWND>(0x4711);
  recorder.SetActiveWindow(active);
  {
    CWaitMessageWnd window(KelmirOnWeb::kOnlineKeyWaitText);
    EXPECT_EQ(GetCursor(), wait);
    ASSERT_NE(window.GetHwnd(), nullptr);
    std::vector<OnWebEvent> events = recorder.UiEvents();
    // Stops the test here if events are missing, as the lines below index into the list.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, OnWebEvent::kCursor);
    EXPECT_EQ(events[0].cursor, wait);
    EXPECT_EQ(events[1].kind, OnWebEvent::kCreate);
    EXPECT_EQ(events[1].created.owner, active);  // no parent: the active window
    EXPECT_EQ(events[1].created.templateId, CWaitMessageWnd::IDD);
    EXPECT_EQ(events[1].created.icon, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_TRUE(events[1].created.centre);
    EXPECT_EQ(events[2].kind, OnWebEvent::kText);
    EXPECT_EQ(events[2].control, CWaitMessageWnd::kTextControl);
    EXPECT_EQ(events[2].text, Text(KelmirOnWeb::kOnlineKeyWaitText));
  }
  EXPECT_EQ(GetCursor(), before);
  std::vector<OnWebEvent> events = recorder.UiEvents();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[3].kind, OnWebEvent::kDestroy);
  EXPECT_FALSE(IsWindow(events[3].dialog));
  EXPECT_EQ(events[4].kind, OnWebEvent::kCursor);
  EXPECT_EQ(events[4].cursor, before);
}

// Control 0 stands for the caption in the recorded events. An empty string and a null pointer are
// treated alike: no text is sent, so what the dialog template holds stays visible.
TEST_F(OnWebTest, WaitWindowSetsTheMessageBeforeTheCaptionAndLeavesTheTemplateTextsForEmptyOnes) {
  HWND parent = reinterpret_cast<HWND>(0x99);
  struct Case {
    const char16_t* caption;
    const char16_t* message;
    std::vector<std::pair<int, std::u16string>> texts;
  } cases[] = {
      {u"Caption", u"Message", {{CWaitMessageWnd::kTextControl, u"Message"}, {0, u"Caption"}}},
      {u"Caption", u"", {{0, u"Caption"}}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    // Drops the destroy and cursor events that the window of the previous case left when it went
    // out of scope.
    recorder.Clear();
    CWaitMessageWnd window;
    window.Create(c.caption, c.message, parent);
    std::vector<std::pair<int, std::u16string>> texts;
    for (const OnWebEvent& e : recorder.UiEvents()) {
      if (e.kind == OnWebEvent::kCreate) { EXPECT_EQ(e.created.owner, parent); }
      if (e.kind == OnWebEvent::kText) texts.emplace_back(e.control, e.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

// The cursor is set before the window is tried, so it must be given back even when no window came
// into being. The destructor does that without a handle, and no text is sent to the missing
// dialog.
TEST_F(OnWebTest, WaitWindowThatCannotBeCreatedKeepsTheWaitCursorUntilDestroyed) {
  HCURSOR before = GetCursor();
  recorder.SetModelessFails(true);
  {
    CWaitMessageWnd window;
    window.Create(u"Caption", u"Message", nullptr);
    EXPECT_EQ(window.GetHwnd(), nullptr);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    for (const OnWebEvent& e : recorder.UiEvents()) EXPECT_NE(e.kind, OnWebEvent::kText);
  }
  EXPECT_EQ(GetCursor(), before);
}

// ---- The key cache ----------------------------------------------------------------------

TEST_F(OnWebTest, KeyIsKeptSeventeenMinutesFromItsFetchPerTheme) {
  // On the same server as serverTheme on purpose: a cache kept by server address would return the
  // other theme's key here.
  MThemeEx other = MakeTheme(u"Other", u"https://srv.example/kelmir/sync", 0);
  struct Step {
    int64_t minutes;
    int64_t seconds;
    bool otherTheme;
    const char16_t* serverKey;
    const char16_t* expected;
    size_t fetches;  // in all, after the step
  } steps[] = {
      {0, 0, false, u"A", u"A", 1},
      {10, 0, false, u"B", u"A", 1},   // reused, not refreshed by the use
      {10, 0, true, u"C", u"C", 2},    // another theme has its own entry
      {16, 59, false, u"B", u"A", 2},  // still younger than 17 minutes
      {17, 0, false, u"B", u"B", 3},   // 17 minutes after the fetch: asked again
      {5, 0, false, u"D", u"B", 3},    // the clock set back counts as fresh
      {34, 0, false, u"E", u"E", 4},
  };
  // The age is counted from the fetch: A, fetched at 0:00, still serves at 16:59 and is replaced
  // at 17:00. Turning the clock back to 5:00 makes B's age minus 12 minutes, which counts as
  // fresh, and at 34:00 B is exactly 17 minutes old and is replaced.
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.minutes << ":" << s.seconds);
    SetClock(s.minutes, s.seconds);
    // The server's answer changes from step to step, so an older key in the result shows that the
    // cache was used.
    key = s.serverKey;
    EXPECT_EQ(KelmirOnWeb::GetOnlineKey(s.otherTheme ? other : serverTheme), CString(s.expected));
    EXPECT_EQ(fetched.size(), s.fetches);
  }
  // The second fetch was the one for the other theme; the first entry belongs to serverTheme.
  EXPECT_EQ(fetched[1], other.GetThemeID());
  for (bool shown : waitShown) EXPECT_TRUE(shown);
  EXPECT_TRUE(recorder.Boxes().empty());
}

// Neither a failure nor an empty answer is cached, so the next call asks the server again. The
// difference is the message: a failure shows one each time, an empty key shows none.
TEST_F(OnWebTest, FailedOrEmptyKeysAreAskedForAgainAndFailuresAreShownEachTime) {
  HCURSOR before = GetCursor();
  fail = true;
  EXPECT_TRUE(KelmirOnWeb::GetOnlineKey(serverTheme).IsEmpty());
  EXPECT_TRUE(KelmirOnWeb::GetOnlineKey(serverTheme).IsEmpty());
  EXPECT_EQ(fetched.size(), 2u);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>(2, Text(KelmirOnWeb::kOnlineKeyFailed)));
  // The wait window went (and the cursor came back) each time.
  EXPECT_EQ(GetCursor(), before);
  // Each failed call created its own window, and by now none of the recorded dialogs may still
  // exist.
  for (const OnWebEvent& e : recorder.UiEvents()) {
    if (e.kind == OnWebEvent::kCreate) { EXPECT_FALSE(IsWindow(e.dialog)); }
  }

  // An empty key is no failure, but it is not kept either.
  recorder.Clear();
  fail = false;
  key = u"";
  EXPECT_TRUE(KelmirOnWeb::GetOnlineKey(serverTheme).IsEmpty());
  key = u"Later";
  EXPECT_EQ(KelmirOnWeb::GetOnlineKey(serverTheme), CString(u"Later"));
  // Two failed calls, one with an empty key and one with a usable key; clearing the recorder does
  // not reset this list.
  EXPECT_EQ(fetched.size(), 4u);
  EXPECT_TRUE(recorder.Boxes().empty());
}

// This build reaches no theme server: the theme's own front end logs in, and the
// server's refusal is the failure message.
TEST_F(OnWebTest, DefaultFetchAsksTheThemesServerThroughItsOwnFrontEnd) {
  // A null fetcher selects the built-in one. TearDown puts back the hook from before the test in
  // any case.
  KelmirOnWeb::SetOnlineKeyFetcher(nullptr);
  EXPECT_TRUE(KelmirOnWeb::GetOnlineKey(serverTheme).IsEmpty());
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Text(KelmirOnWeb::kOnlineKeyFailed)});
  // A theme the front end cannot log into: its login report, then the failure.
  MThemeEx gone(m.get());
  // The id is set in memory and not stored, so the login finds no such theme and its report names
  // 9999. That report comes before the general failure message.
  gone.SetThemeID(9999);
  recorder.Clear();
  EXPECT_TRUE(KelmirOnWeb::GetOnlineKey(gone).IsEmpty());
  std::vector<std::u16string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(u"9999"), std::u16string::npos);
  EXPECT_EQ(texts[1], Text(KelmirOnWeb::kOnlineKeyFailed));
}

// ---- Opening links ----------------------------------------------------------------------

TEST_F(OnWebTest, LinksAreCanonicalisedAndTheKeyNeverGoesOverPlainHttp) {
  // An empty, null or malformed address opens nothing and shows nothing. A valid one is opened
  // with scheme and host in lower case and the dots resolved, so /a/../b becomes /b while the
  // query stays.
  struct Case {
    const char16_t* url;
    const char* opened;  // null: nothing opened
    bool refusedForKey;
  } cases[] = {
      {u"", nullptr, false},
      {nullptr, nullptr, false},
      {u"no url at all", nullptr, false},
      {u"HTTPS://Srv.Example/a/../b?x=1", "https://srv.example/b?x=1", false},
      {u"http://srv.example/page?lang=en", "http://srv.example/page?lang=en", false},
      {u"http://srv.example/page?lang=en&auth=K3y", nullptr, true},
      {u"HTTP://srv.example/page?lang=en&AUTH=K3y", nullptr, true},
      {u"https://srv.example/page?lang=en&auth=K3y", "https://srv.example/page?lang=en&auth=K3y", false},
  };
  // The refusal looks for the auth parameter in either case and for the scheme: the same address
  // passes over https. A refused link shows a message, which sets it apart from a malformed one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? kel::Utf16ToUtf8(c.url) : "null");
    launcher.opened.clear();
    recorder.Clear();
    // The return value says whether a page was opened, so it is false for a refused link as well.
    EXPECT_EQ(KelmirOnWeb::ShowKelmirWebLink(c.url), c.opened != nullptr);
    EXPECT_EQ(launcher.opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    EXPECT_EQ(BoxTexts(), c.refusedForKey ? std::vector<std::u16string>{Text(KelmirOnWeb::kKeyNeedsSecureLink)}
                                          : std::vector<std::u16string>{});
  }
}

// The theme's server address ends in sync, the address used for synchronising; that last part is
// replaced by themes. The theme's name goes into addresses in lower case, so TeamSite becomes
// teamsite.
TEST_F(OnWebTest, BaseThemeUrlDropsSyncAndAddsThemes) {
  EXPECT_EQ(KelmirOnWeb::GetBaseThemeUrl(MThemeExP(&serverTheme)), CString(u"https://srv.example/kelmir/themes"));
  EXPECT_TRUE(KelmirOnWeb::GetBaseThemeUrl(MThemeExP()).IsEmpty());
  EXPECT_EQ(KelmirOnWeb::GetUrlThemeName(serverTheme), CString(u"teamsite"));
}

// Covers three kinds of commands: general pages that need no theme, theme pages that carry the
// key, and 33505, which opens the theme's page without one. An unknown command opens nothing even
// with a theme.
TEST_F(OnWebTest, HelpPagesByCommand) {
  // Differs from serverTheme by the gfOnlySSL flag, which keeps its page on https where the other
  // is lowered to http.
  MThemeEx onlySsl = MakeTheme(u"Secure", u"https://srv.example/kelmir/sync", gfOnlySSL);
  MThemeEx plainServer = MakeTheme(u"Plain", u"http://old.example/kelmir/sync", 0);
  // The fetch count separates cases that look alike from outside: with an empty key the server was
  // asked once and nothing opened, while for a theme on plain http nothing was asked at all.
  struct Case {
    UINT command;
    MThemeEx* theme;
    long useSsl;
    const char16_t* serverKey;
    const char* opened;  // null: nothing opened
    size_t fetches;
    bool refusedForKey;
  } cases[] = {
      {33500, nullptr, 1, u"K", "https://www.kelmir.com/en/index.html", 0, false},
      {33501, nullptr, 0, u"K", "https://www.kelmir.com/en/downloads/index.html", 0, false},
      {33503, nullptr, 1, u"K", "https://www.kelmir.com/en/support/", 0, false},
      {57666, nullptr, 1, u"K", "https://help.kelmir.com/en/index.html", 0, false},
      {4711, &serverTheme, 1, u"K", nullptr, 0, false},
      {33504, nullptr, 1, u"K", nullptr, 0, false},  // theme commands need a theme
      {33505, nullptr, 1, u"K", nullptr, 0, false},
      {33504, &serverTheme, 1, u"K", "https://srv.example/kelmir/themes/teamsite?dia=edittheme&showmore=1&lang=en&auth=K",
       1, false},
      {33507, &serverTheme, 1, u"K", "https://srv.example/kelmir/themes/teamsite?dia=showroles&lang=en&auth=K", 1, false},
      {33508, &serverTheme, 1, u"K", "https://srv.example/kelmir/themes/teamsite?dia=deletegroup&lang=en&auth=K", 1,
       false},
      {33509, &serverTheme, 1, u"K", "https://srv.example/kelmir/themes/teamsite?dia=pubwizard&lang=en&auth=K", 1, false},
      {33599, &serverTheme, 1, u"K", "https://srv.example/kelmir/themes/teamsite?dia=navigator&lang=en&auth=K", 1, false},
      {33504, &serverTheme, 1, u"", nullptr, 1, false},  // no key: nothing opened
      // The theme's own page carries no key; it is lowered to http unless the theme
      // is https only.
      {33505, &serverTheme, 1, u"K", "http://srv.example/kelmir/themes/teamsite?lang=en", 0, false},
      {33505, &onlySsl, 1, u"K", "https://srv.example/kelmir/themes/secure?lang=en", 0, false},
      // A page that would carry the key over http is refused before any key is fetched.
      {33504, &plainServer, 1, u"K", nullptr, 0, true},
      {33505, &plainServer, 1, u"K", "http://old.example/kelmir/themes/plain?lang=en", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << (c.theme ? c.theme->GetName().ToUtf8() : ""));
    // Without this the key of the previous case would be reused, the fetch count would be 0, and
    // the case with the empty key would open a page.
    KelmirOnWeb::ClearOnlineKeyCache();
    WriteAppLong(u"Options", u"UseSSL", c.useSsl);
    launcher.opened.clear();
    fetched.clear();
    recorder.Clear();
    key = c.serverKey;
    // Compared again after the call, so that each way out, the ones that open nothing included,
    // gives the cursor back.
    HCURSOR before = GetCursor();
    KelmirOnWeb::ShowHelpOnWeb(c.command, c.theme ? MThemeExP(c.theme) : MThemeExP());
    EXPECT_EQ(launcher.opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    EXPECT_EQ(fetched.size(), c.fetches);
    EXPECT_EQ(BoxTexts(), c.refusedForKey ? std::vector<std::u16string>{Text(KelmirOnWeb::kKeyNeedsSecureLink)}
                                          : std::vector<std::u16string>{});
    EXPECT_EQ(GetCursor(), before);
  }
}

// Being offline ends the request before the key is needed, so the theme command fetches nothing
// either.
TEST_F(OnWebTest, HelpPagesOpenNothingOffline) {
  online = false;
  KelmirOnWeb::ShowHelpOnWeb(33500);
  KelmirOnWeb::ShowHelpOnWeb(33504, MThemeExP(&serverTheme));
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_TRUE(fetched.empty());
}

// One root is given without a closing slash and one with it; both addresses must come out with
// exactly one slash before en.
TEST_F(OnWebTest, WebSiteSettingsOverrideTheDefaults) {
  WriteAppString(u"Options", u"WebSiteRoot", u"https://kelmir.test/site");
  WriteAppString(u"Options", u"HelpWebSiteRoot", u"https://kelmir.test/help/");
  KelmirOnWeb::ShowHelpOnWeb(33500);
  KelmirOnWeb::ShowHelpOnWeb(57666);
  // Removed here because the fixture's TearDown deletes UseSSL but not these two keys.
  DeleteAppKey(u"Options", u"WebSiteRoot");
  DeleteAppKey(u"Options", u"HelpWebSiteRoot");
  EXPECT_EQ(launcher.opened,
            (std::vector<std::string>{"https://kelmir.test/site/en/index.html", "https://kelmir.test/help/en/index.html"}));
}

// ---- Article pages and new accounts -----------------------------------------------------

TEST_F(OnWebTest, ArticleHistoryNeedsASyncedArticleAndEscapesItsGuid) {
  // The article has to belong to serverTheme, whose server and name make up the page address, so
  // the login moves there before it is made.
  m->Logout(false);
  m->Login(serverTheme.GetThemeID(), false);
  MArticleEx article = MakeArticle(artURL, u"Page", shrPublished);
  // Drops whatever the login and the new article recorded, so the next check sees the one message
  // of the call below.
  recorder.Clear();
  KelmirOnWeb::ShowArticleHistory(article, true);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{Text(KelmirOnWeb::kArticleNeedsSync)});
  EXPECT_TRUE(launcher.opened.empty());
  EXPECT_TRUE(fetched.empty());

  // Synced, with a GUID whose base64 form holds '+', '/' and '='.
  SetDirty(article.ArtID, entArticle, 0);
  // A stored article that was not synchronised is refused with a message and without a fetch.
  // Marking it synced lets the same call go through.
  MarkSynced(article.ArtID, entArticle);
  Sql(Fmt(u"UPDATE ModInfo SET GUID=\"{FBBFFFFB-BFFF-FFFB-BFFB-FFBFFBFFBFFB}\" WHERE ModEntType=1 AND ModEntID=%d",
          static_cast<int>(article.ArtID)));
  // The same GUID as in the SQL text above, as a structure, so that the expected base64 form can
  // be worked out here.
  GUID guid{0xFBBFFFFB, 0xBFFF, 0xFFFB, {0xBF, 0xFB, 0xFF, 0xBF, 0xFB, 0xFF, 0xBF, 0xFB}};
  std::string base64 = kel::Utf16ToUtf8(GuidToBase64(guid).Str());
  ASSERT_NE(base64.find('+'), std::string::npos);
  ASSERT_NE(base64.find('/'), std::string::npos);
  ASSERT_NE(base64.find('='), std::string::npos);
  std::string escaped;
  // In the query + and = are escaped with lower-case hex digits, while the slash is left as it is.
  // An unescaped + could be read as a space by the server.
  for (char ch : base64) escaped += ch == '+' ? "%2b" : ch == '=' ? "%3d" : std::string(1, ch);

  recorder.Clear();
  KelmirOnWeb::ShowArticleHistory(article, true);
  KelmirOnWeb::ShowArticleHistory(article, false);
  const std::string page = "https://srv.example/kelmir/themes/teamsite?dia=item&lang=en&guid=" + escaped + "&auth=K3y";
  // The two calls differ in the flag alone: true adds history=1 at the end, after the key.
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{page + "&history=1", page}));
  EXPECT_EQ(fetched.size(), 1u);  // the second page reuses the key
  EXPECT_TRUE(recorder.Boxes().empty());

  // Without a key nothing opens.
  KelmirOnWeb::ClearOnlineKeyCache();
  launcher.opened.clear();
  // The cache was emptied just above, so the empty answer is really used and no key from the
  // earlier pages can stand in for it.
  key = u"";
  KelmirOnWeb::ShowArticleHistory(article, true);
  EXPECT_TRUE(launcher.opened.empty());
}

TEST_F(OnWebTest, NewAccountOpensTheDefaultServersPage) {
  // The server is stored as a bare host name, so the scheme of the page comes from the UseSSL
  // setting: https with 1 and http with 0.
  Sql(u"INSERT INTO Servers (Name, Server) VALUES (\"Ours\", \"accounts.example\")");
  // The highest id is taken as that of the row just inserted, and then made the default server.
  const long server = Count(u"SELECT Max(ServerID) FROM Servers");
  man.PutProp(propDefServer, server);
  struct Case {
    long useSsl;
    const char* opened;
  } cases[] = {{1, "https://accounts.example/kelmir/themes?dia=newaccount&lng=en"},
               {0, "http://accounts.example/kelmir/themes?dia=newaccount&lng=en"}};
  for (const Case& c : cases) {
    WriteAppLong(u"Options", u"UseSSL", c.useSsl);
    launcher.opened.clear();
    KelmirOnWeb::ShowNewAccount(man);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{c.opened});
  }
  // Without a default server the server holder refuses.
  man.PutProp(propDefServer, 0);
  // The missing server ends in an exception, not in a message box or a silent return, so a caller
  // has to be ready for it.
  EXPECT_THROW(KelmirOnWeb::ShowNewAccount(man), mySTL::Error);
}

}  // namespace
