// The browser's native-messaging host as the browser runs it: the program started on
// pipes, fed frames of JSON, its answers read back as frames. The theme is the article
// fixture's, with folders, URL articles and a search folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "integrations/VyxBandObj/NativeFrames.h"
#include "kelmirshare/datamanager/ArticleCol.h"
#include "kelmirshare/datamanager/Folder.h"
#include "kelmirshare/datamanager/MailFacades.h"
#include "kelmirshare/find/StoredQuery.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/Paths.h"
#include "platform/paths/Folders.h"
#include "tests/controls/FolderFixture.h"
#include "tests/datamanager/ManLightTestUtil.h"

// Runs the native-messaging host as a child process and checks both its answers and what it leaves
// in the database and the data folder. The fixture fills a theme with folders and links; a test
// packs its requests into frames, and Run starts a new host, logs it in, sends everything and
// collects answers until the output ends. Answers are matched to requests by position, so the
// tests check the number of answers before they index them. Requests that share one host's state
// must go into the same input. The frame reader is also tested alone, on a plain pipe.
extern char** environ;

using nlohmann::json;
using namespace QelDataMan;
using kel::test::Fmt;

namespace {

// A frame is the body's length as four bytes in the machine's own byte order, then the body: nine
// bytes of JSON make a frame of 13. The body is not checked, so malformed JSON can be sent through
// here too.
std::string Frame(const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&n), sizeof n) + body;
}
// A bare string literal converts equally well to both overloads and would not compile, so raw
// bodies are passed as std::string.
std::string Frame(const json& request) { return Frame(request.dump()); }

// Holds the ids of the folders and links that SetUp makes anew for each test. The theme, the data
// folder and the database helpers are inherited from the base fixture.
class BandHostTest : public kel::test::ManLightTestBase {
 protected:
  void SetUp() override {
    ManLightTestBase::SetUp();
    links = AddFolder(u"Links");
    empty = AddFolder(u"Empty");
    search = AddFolder(u"Search");
    {
      // The stored query code and kinds turn this plain folder into a search folder, which the
      // tree test expects to be left out.
      MArticleExPtr s = man.GetArticles(queryAll)->Read(search);
      s->PutValue(propQueryCode, static_cast<long>(qcdUnfiled));
      s->PutValue(propQueryKinds, static_cast<long>(queryUrls));
      s->Update();
    }
    example = AddUrl(u"Example", u"https://example.org/", links);
    // Folder 0 means unfiled, so this link and the next appear at the root of the tree.
    loose = AddUrl(u"Loose", u"http://loose.example/", 0);
    // Written straight into the database, past the host's address check, so that a test can ask
    // the host to open a script address that is already stored.
    evil = AddUrl(u"Evil", u"javascript:alert(1)", 0);
  }

  long AddFolder(const CString& title, long under = 0) { return kel::test::AddFolder(man, title, under); }
  long AddUrl(const CString& title, const CString& url, long folder) {
    MArticleExPtr a = man.GetArticles(queryUrls)->New();
    CURL(a.get()).SetURL(url);
    a->SetTitleUser(title);
    a->Update();
    if (folder > 0) MArticleCol(&man, queryAll, folder).Add(*a);
    return a->GetID();
  }

  // Runs the host on the input bytes (after a login into the fixture's theme) and
  // returns its answers, the login's answer left out.
  std::vector<json> Run(const std::string& input) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the parent's ends. With its own copy of in[1] open, its input would
    // not end when the writer closes the pipe, and Run would wait forever.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = kel::ProgramFolder() + "/VyxBandObj";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The login goes first because the requests in the input work on the fixture's theme.
    const std::string all = Frame(json{{"cmd", "login"}, {"theme", theme}}) + input;
    // Writing needs its own thread because a pipe holds little. With megabytes of input, the host
    // could block on a full answer pipe while the test blocks on a full request pipe, and neither
    // would go on.
    std::thread writer([&] {
      // If the host ends early, the write then fails and the loop stops, instead of the signal
      // ending the whole test program. The setting holds for the process, not just this thread.
      signal(SIGPIPE, SIG_IGN);
      size_t done = 0;
      while (done < all.size()) {
        // A write to a pipe may take just part of the data, so the loop goes on from the bytes
        // already taken.
        const ssize_t w = ::write(in[1], all.data() + done, all.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      ::close(in[1]);
    });
    // Reading lasts until the host closes its output. That end is seen because the parent has
    // closed its own copy of out[1] above; otherwise the last read would block.
    std::vector<json> answers;
    std::string body;
    while (BandHost::ReadFrame(out[0], body) == BandHost::FrameRead::kFrame) answers.push_back(json::parse(body));
    // The thread uses this function's locals by reference, so it must end before they go.
    writer.join();
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The end of input is a normal end for the host: it must exit by itself with 0, not by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(answers.empty());
    if (!answers.empty()) {
      EXPECT_TRUE(answers[0]["ok"].get<bool>()) << answers[0];
      // With the login's answer gone, answer i belongs to request i of the caller's input.
      answers.erase(answers.begin());
    }
    return answers;
  }
  json One(const json& request) {
    std::vector<json> a = Run(Frame(request));
    return a.empty() ? json() : a[0];
  }

  long links = 0, empty = 0, search = 0, example = 0, loose = 0, evil = 0;
};

// Joins kind and title, as in "folder:Links", so one comparison covers both. The order of the
// items is kept.
std::vector<std::string> Titles(const json& items) {
  std::vector<std::string> t;
  for (const json& i : items) t.push_back(i["kind"].get<std::string>() + ":" + i["title"].get<std::string>());
  return t;
}

TEST_F(BandHostTest, TheTreeShowsPlainFoldersAndUrlArticlesUnfiledOnesAtTheRoot) {
  // One host answers three expands: the root as folder 0, a folder with one link, and an empty
  // folder.
  std::vector<json> a = Run(Frame(json{{"cmd", "expand"}, {"folder", 0}}) +
                            Frame(json{{"cmd", "expand"}, {"folder", links}}) +
                            Frame(json{{"cmd", "expand"}, {"folder", empty}}));
  ASSERT_EQ(a.size(), 3u);
  // The search folder is not shown; the unfiled URL articles are at the root.
  std::vector<std::string> root = Titles(a[0]["items"]);
  // Sorted because the order at the root is not what this test fixes. Evil is listed like other
  // links; refusing it is left to the open command.
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"folder:Empty", "folder:Links", "url:Evil", "url:Loose"}));
  for (const json& i : a[0]["items"]) {
    // A folder holding only URL articles can be expanded; an empty one cannot.
    if (i["title"] == "Links") { EXPECT_TRUE(i["hasChildren"].get<bool>()); }
    if (i["title"] == "Empty") { EXPECT_FALSE(i["hasChildren"].get<bool>()); }
  }
  EXPECT_EQ(Titles(a[1]["items"]), std::vector<std::string>{"url:Example"});
  EXPECT_TRUE(a[2]["items"].empty());
}

// Addresses that are not web pages are neither navigated to nor stored.
TEST_F(BandHostTest, OnlyWebAddressesAreOpenedOrStored) {
  struct Case {
    json request;
    bool ok;
  };
  // The scheme must be compared without regard to letter case: "JavaScript:" is refused as
  // "javascript:" is, while "HTTPS:" is accepted. An empty title is refused even with a good
  // address.
  const std::vector<Case> cases = {
      {{{"cmd", "open"}, {"article", example}}, true},
      {{{"cmd", "open"}, {"article", evil}}, false},
      {{{"cmd", "addURL"}, {"title", "x"}, {"url", "javascript:alert(1)"}}, false},
      {{{"cmd", "addURL"}, {"title", "x"}, {"url", "file:///etc/passwd"}}, false},
      {{{"cmd", "addURL"}, {"title", ""}, {"url", "https://no.title/"}}, false},
      {{{"cmd", "store"}, {"format", 0}, {"title", "x"}, {"url", "JavaScript:void(0)"}}, false},
      {{{"cmd", "store"}, {"format", 3}, {"title", "x"}, {"url", "file:///tmp/a"}, {"content", "a"}}, false},
      {{{"cmd", "addURL"}, {"title", "Page"}, {"url", "HTTPS://page.example/"}}, true},
  };
  std::string input;
  for (const Case& c : cases) input += Frame(c.request);
  // Two of the eight requests succeed, but the first just opens a stored link. The count therefore
  // rises by one, for "Page"; a refused request that still stored a link would show here.
  const long before = Articles(3);
  std::vector<json> a = Run(input);
  ASSERT_EQ(a.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(a[i]["ok"].get<bool>(), cases[i].ok) << cases[i].request << a[i];
  EXPECT_EQ(a[0]["url"], "https://example.org/");
  EXPECT_EQ(Articles(3), before + 1);
}

// Each malformed frame gets an error answer (with its id whenever one can be read) and
// the frame after it is served.
TEST_F(BandHostTest, EveryMalformedFrameIsAnsweredAndTheNextIsServed) {
  struct Case {
    std::string frame;
    json id;  // the id the refusal carries
  };
  // The cases go from JSON that breaks off, through valid JSON that is no object, to commands and
  // fields of the wrong type and a byte that is not UTF-8. In `{"id": 9, "cmd": ` the parse fails,
  // yet the id stands before the break and must come back. A null id marks a frame from which none
  // can be read.
  const Case cases[] = {
      {R"({"cmd": )", nullptr},
      {R"({"id": 9, "cmd": )", 9},
      {R"({"id": "x", "cmd": "themes", })", "x"},
      {"[1,2]", nullptr},
      {R"("themes")", nullptr},
      {R"({"cmd": 5, "id": 1})", 1},
      {R"({"cmd": null, "id": 2})", 2},
      {R"({"cmd": ["themes"], "id": 3})", 3},
      {R"({"cmd": "nothing", "id": 4})", 4},
      {R"({"cmd": "drop", "links": 5, "id": 5})", 5},
      {R"({"cmd": "store", "format": 3, "content": 5, "title": "T", "url": "https://t/", "id": 6})", 6},
      {R"({"cmd": "store", "format": 1, "contentBase64": {}, "title": "T", "url": "https://t/", "id": 7})", 7},
      {std::string("{\"id\": 8, \"cmd\": \"themes\"\xff}"), 8},
  };
  std::string input;
  // A good request follows each bad one, so case i has its refusal at 2i and the good answer at 2i
  // + 1. Case 3 is answered at 6 and 7, the latter with id 103.
  for (size_t i = 0; i < std::size(cases); ++i)
    input += Frame(cases[i].frame) + Frame(json{{"cmd", "themes"}, {"id", 100 + i}});
  std::vector<json> a = Run(input);
  ASSERT_EQ(a.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].frame);
    const json& refusal = a[2 * i];
    EXPECT_FALSE(refusal["ok"].get<bool>()) << refusal;
    EXPECT_FALSE(refusal.value("error", std::string()).empty()) << refusal;
    // The default makes an answer without an id compare equal to the null in the table.
    EXPECT_EQ(refusal.value("id", json()), cases[i].id) << refusal;
    EXPECT_TRUE(a[2 * i + 1]["ok"].get<bool>()) << a[2 * i + 1];
    EXPECT_EQ(a[2 * i + 1]["id"], 100 + i);
  }
  // The two store cases carry the title "T", so a row here would mean that a refused request was
  // stored all the same.
  EXPECT_EQ(Count(u"SELECT Count(*) FROM Article WHERE ArtTitle='T'"), 0);
}

// The browser sends requests of any size; only its answers are limited to 1 MiB. Large
// pages are stored whole, and an answer that would be too long is refused with the id.
TEST_F(BandHostTest, LargeRequestsAreServedAndAnAnswerTooLongStillCarriesItsId) {
  // Three MiB, well over the limit for answers. The letters repeat every 23 characters, which
  // divides no power of two, so a lost or doubled buffer would shift the pattern and show in the
  // comparison.
  std::string page(3 << 20, '\0');
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i % 23);
  std::string bytes(3 << 20, '\0');
  // As 7 is odd, i * 7 % 256 runs through all 256 byte values, zero and line ends included. A
  // text-mode step on the way would damage them.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  // As the browser's btoa sends it: one line.
  std::string base64 = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
  std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
  const std::string bigUrl = "https://big.example/" + std::string(2 << 20, 'a');
  std::vector<json> a =
      Run(Frame(json{{"cmd", "addURL"}, {"id", 1}, {"title", "big"}, {"url", bigUrl}}) +
          Frame(json{{"cmd", "addURL"}, {"id", 2}, {"title", "ftp"}, {"url", "ftp://x/" + std::string(2 << 20, 'b')}}) +
          Frame(json{{"cmd", "store"}, {"id", 3}, {"theme", theme}, {"format", 3}, {"url", "https://p/"},
                     {"title", "Text page"}, {"content", page}}) +
          Frame(json{{"cmd", "store"}, {"id", 4}, {"theme", theme}, {"format", 1}, {"url", "https://p/"},
                     {"title", "Archive"}, {"contentBase64", base64}}) +
          Frame(json{{"cmd", "themes"}, {"id", 5}}));
  ASSERT_EQ(a.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i]["id"], i + 1) << a[i];
  EXPECT_FALSE(a[1]["ok"].get<bool>());
  // The text is about the answer's length, not the ftp scheme: a short refusal with the same id
  // must have taken the place of the long answer.
  EXPECT_EQ(a[1]["error"], "the answer is longer than the browser takes");
  // Pairs each store answer with the bytes its file must hold. The path comes from the answer, so
  // this also proves that the path names the real file.
  for (const auto& [answer, expected] : {std::pair{a[2], &page}, std::pair{a[3], &bytes}}) {
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump().substr(0, 300);
    std::ifstream in(kel::ToPosixPath(CString::FromUtf8(answer["path"].get<std::string>())), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.size(), expected->size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of three MiB.
    EXPECT_TRUE(stored == *expected);
  }
  EXPECT_TRUE(a[4]["ok"].get<bool>());
}

// A frame longer than the reader takes is read past: its beginning is kept (for the
// request's id) and the next frame is read whole.
TEST(NativeFrames, AFrameOverTheLimitIsReadPastKeepingItsBeginning) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string input = Frame(R"({"id":42,"cmd":"store","content":")" + std::string(200, 'z') + "\"}") +
                            Frame(std::string(R"({"id":43})"));
  // One thread can write everything before it reads, because the 253 bytes of both frames fit into
  // the pipe's buffer.
  ASSERT_EQ(::write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(p[1]);
  std::string body;
  // The first body is 236 bytes. With a limit of 64, the reader keeps the first 64 and must
  // consume the other 172; if it left them, the next read would take four "z" for a length.
  EXPECT_EQ(BandHost::ReadFrame(p[0], body, 64), BandHost::FrameRead::kTooLarge);
  // Offset 4 skips the length bytes, which are not part of the body.
  EXPECT_EQ(body, input.substr(4, 64));
  EXPECT_EQ(BandHost::ReadFrame(p[0], body, 64), BandHost::FrameRead::kFrame);
  EXPECT_EQ(body, R"({"id":43})");
  // The writing end is closed, so a read at a frame boundary reports the end and not an error.
  EXPECT_EQ(BandHost::ReadFrame(p[0], body, 64), BandHost::FrameRead::kEnd);
  ::close(p[0]);
}

TEST_F(BandHostTest, TheSameLinkStoredTwiceUpdatesOneArticleAndTheLastPlaceIsKept) {
  // Format 0 stores a link and makes no file; the selected text goes along as "text".
  auto link = [&](const char* url, const char* title, long folder) {
    return Frame(json{{"cmd", "store"}, {"theme", theme}, {"folder", folder}, {"format", 0}, {"url", url},
                      {"title", title}, {"text", "sel"}});
  };
  const long before = Articles(3);
  // All five requests run in one host, so each store sees what the earlier ones left, and
  // storeDefaults reports the place of the last one.
  std::vector<json> a = Run(link("https://example.org/", "First", links) + link("https://example.org/", "Second", links) +
                            link("https://EXAMPLE.org/", "Case", links) + link("https://example.org/", "Unfiled", 0) +
                            Frame(json{{"cmd", "storeDefaults"}}));
  ASSERT_EQ(a.size(), 5u);
  // In the folder: the fixture's article is reused twice; another letter case is new.
  EXPECT_EQ(a[0]["article"], example);
  EXPECT_EQ(a[1]["article"], example);
  EXPECT_FALSE(a[1]["new"].get<bool>());
  EXPECT_TRUE(a[2]["new"].get<bool>());
  // Without a folder only the unfiled ones count: a new unfiled article.
  EXPECT_TRUE(a[3]["new"].get<bool>());
  // Of four stores, two made articles: the address in another letter case and the unfiled one.
  EXPECT_EQ(Articles(3), before + 2);
  // The reused article takes the newer title. The two later stores made their own articles and
  // left it alone.
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d AND ArtTitle='Second'", static_cast<int>(example))), 1);
  EXPECT_TRUE(IsFiledIn(a[2]["article"].get<long>(), links));
  EXPECT_EQ(a[4]["lastTheme"], theme);
  // The last store named folder 0, so that is remembered in place of the Links folder used before
  // it.
  EXPECT_EQ(a[4]["lastFolder"], 0);
}

TEST_F(BandHostTest, PagesStoredAsFilesGetFreeNamesInsideTheDataFolder) {
  // Here "name" proposes the file name and "title" stays the same, so the names checked below come
  // from the proposal.
  auto file = [&](int format, const char* name, const char* content) {
    return Frame(json{{"cmd", "store"}, {"theme", theme}, {"format", format}, {"url", "https://page.example/"},
                      {"title", "Page"}, {"name", name}, {"content", content}});
  };
  // Three pages ask for the same name, and two names try to leave the data folder. The last page
  // gives no name and sends its content as base64.
  std::vector<json> a = Run(file(2, "Page", "<p>1</p>") + file(2, "Page", "<p>2</p>") + file(2, "Page", "<p>3</p>") +
                            file(3, "../x", "text") + file(3, "/etc/y", "text") +
                            Frame(json{{"cmd", "store"}, {"theme", theme}, {"format", 1}, {"url", "https://m/"},
                                       {"title", "M"}, {"contentBase64", "TUlNRQ=="}}));
  ASSERT_EQ(a.size(), 6u);
  const CString folder = CString::FromUtf8(dataDir);
  std::vector<std::string> names;
  for (const json& r : a) {
    ASSERT_TRUE(r["ok"].get<bool>()) << r;
    const CString path = CString::FromUtf8(r["path"].get<std::string>());
    EXPECT_TRUE(kel::IsPathInside(folder, path)) << path.ToUtf8();
    names.push_back(std::filesystem::path(kel::ToPosixPath(path)).filename().string());
  }
  // The extension follows the format: 1 gives .mht, 2 .htm and 3 .txt. A taken name gets a number,
  // from "(1)" on. Path separators and leading dots are dropped, so "../x" becomes "x" and
  // "/etc/y" becomes "etcy".
  EXPECT_EQ(names, (std::vector<std::string>{"Page.htm", "Page(1).htm", "Page(2).htm", "x.txt", "etcy.txt", "M.mht"}));
  std::ifstream in(kel::ToPosixPath(CString::FromUtf8(a[5]["path"].get<std::string>())));
  std::string mime;
  std::getline(in, mime);
  // The file holds the decoded bytes, not the base64 text of the request.
  EXPECT_EQ(mime, "MIME");
  // A document article, not a URL article.
  EXPECT_NE(Count(Fmt(u"SELECT ArtType FROM Article WHERE ArtID=%d", static_cast<int>(a[0]["article"].get<long>()))), 3);
}

// What cannot be stored is refused with the reason before any file is made; a file's
// name is never hidden.
TEST_F(BandHostTest, PagesThatCannotBeStoredAreRefusedWithTheReasonAndNoNameIsHidden) {
  struct Case {
    json fields;
    std::string error;  // part of the refusal; "" for a page stored under the name
    std::string name;
  };
  // Base64 must be strict: foreign characters, missing padding, padding in the middle and a blank
  // are refused. Overlong names have two refusals, one for 5000 characters and another for 300.
  // Leading blanks and dots are cut from a title; when nothing remains, as with "...", the name is
  // "page". Empty content is allowed.
  const Case cases[] = {
      {{{"format", 1}, {"contentBase64", "!!!!"}}, "not valid base64", ""},
      {{{"format", 1}, {"contentBase64", "TUlNRQ"}}, "not valid base64", ""},
      {{{"format", 1}, {"contentBase64", "TU=lNRQ=="}}, "not valid base64", ""},
      {{{"format", 1}, {"contentBase64", "TUlN RQ=="}}, "not valid base64", ""},
      {{{"format", 3}, {"name", std::string(5000, 'n')}, {"content", "x"}}, "too long", ""},
      {{{"format", 3}, {"name", std::string(300, 'n')}, {"content", "x"}}, "at most 255", ""},
      {{{"format", 3}, {"title", "../notes"}, {"content", "x"}}, "", "notes.txt"},
      {{{"format", 3}, {"title", " .profile"}, {"content", "x"}}, "", "profile.txt"},
      {{{"format", 3}, {"title", "..."}, {"content", "x"}}, "", "page.txt"},
      {{{"format", 1}, {"title", "M"}, {"contentBase64", ""}}, "", "M.mht"},
  };
  std::string input;
  for (const Case& c : cases) {
    // The common fields come first, so that update can replace the title. Cases without a "name"
    // show that the title then serves as the file name.
    json request{{"cmd", "store"}, {"theme", theme}, {"url", "https://page.example/"}, {"title", "Page"}};
    request.update(c.fields);
    input += Frame(request);
  }
  // Counts the regular files directly in the data folder. With the error code, a folder that
  // cannot be listed counts as 0 instead of throwing.
  auto files = [&] {
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, ec)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  };
  // Taken before the host runs. Four cases expect a file, the three cleaned titles and the empty
  // archive, so a refused page that left a file behind would break the count at the end.
  const size_t before = files();
  std::vector<json> a = Run(input);
  ASSERT_EQ(a.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].fields.dump().substr(0, 80));
    if (cases[i].error.empty()) {
      ASSERT_TRUE(a[i]["ok"].get<bool>()) << a[i];
      EXPECT_EQ(std::filesystem::path(a[i]["path"].get<std::string>()).filename().string(), cases[i].name);
    } else {
      EXPECT_FALSE(a[i]["ok"].get<bool>()) << a[i];
      EXPECT_NE(a[i].value("error", std::string()).find(cases[i].error), std::string::npos) << a[i];
    }
  }
  // Only the stored pages made files.
  EXPECT_EQ(files(), before + 4);
}

TEST_F(BandHostTest, MovesKeepTheFilingWhenTheNewPlaceFailsAndRefuseTheOwnParent) {
  // The order matters. The second move names a folder that does not exist; the third starts from
  // Links again and can succeed only if the failed one left the link filed there.
  std::vector<json> a = Run(Frame(json{{"cmd", "move"}, {"article", example}, {"from", links}, {"to", links}}) +
                            Frame(json{{"cmd", "move"}, {"article", example}, {"from", links}, {"to", 999999}}) +
                            Frame(json{{"cmd", "move"}, {"article", example}, {"from", links}, {"to", empty}}));
  ASSERT_EQ(a.size(), 3u);
  // A link's own text, not the folders'.
  EXPECT_EQ(a[0]["info"], 2395);
  EXPECT_EQ(a[0]["error"], "The link \"Example\" is in that folder already.");
  EXPECT_FALSE(a[1]["ok"].get<bool>());
  EXPECT_TRUE(a[2]["ok"].get<bool>()) << a[2];
  EXPECT_TRUE(IsFiledIn(example, empty));
  // A move takes the link out of the old folder; it is not filed in both.
  EXPECT_FALSE(IsFiledIn(example, links));
}

TEST_F(BandHostTest, DroppedLinksAnswerTheirArticlesAndDeleteRemovesForGood) {
  // The drop mixes a link that is already in the folder, a new one and a script address. One bad
  // link must not spoil the others.
  std::vector<json> a = Run(
      Frame(json{{"cmd", "drop"},
                 {"folder", links},
                 {"links", {{{"title", "Ex"}, {"url", "https://example.org/"}}, {{"title", "New"}, {"url", "https://new/"}},
                            {{"title", "Bad"}, {"url", "javascript:x"}}}}}) +
      Frame(json{{"cmd", "delete"}, {"article", loose}}) + Frame(json{{"cmd", "delete"}, {"article", links}}));
  ASSERT_EQ(a.size(), 3u);
  // Two ids for three links: the refused one has no place in "articles", so positions there need
  // not match those in the request.
  ASSERT_EQ(a[0]["articles"].size(), 2u);
  // The first link is the existing article (the sidebar skips it, it has an item).
  EXPECT_EQ(a[0]["articles"][0], example);
  EXPECT_EQ(a[0]["select"], example);
  EXPECT_EQ(a[0]["refused"], json::array({"javascript:x"}));
  EXPECT_TRUE(IsFiledIn(a[0]["articles"][1].get<long>(), links));
  EXPECT_TRUE(a[1]["ok"].get<bool>());
  EXPECT_EQ(Count(Fmt(u"SELECT Count(*) FROM Article WHERE ArtID=%d", static_cast<int>(loose))), 0);
  // Only URL articles are deleted here.
  EXPECT_FALSE(a[2]["ok"].get<bool>());
}

}  // namespace

namespace {

// A folder of many links with long titles: the host answers it in parts no longer than
// the browser takes, each part going on where the last ended, the folder whole.
TEST_F(BandHostTest, AFolderOfManyLinksIsAnsweredInPartsTheBrowserTakes) {
  const long many = AddFolder(u"Many");
  std::set<long> made;
  // 255 characters, three bytes each in UTF-8.
  std::u16string title(250, u'\u20ac');
  // A title of 250 three-byte characters and five digits takes 755 bytes in UTF-8. The 2000 titles
  // alone come to 1,510,000 bytes, more than the 1,048,576 of one MiB, so a single answer cannot
  // hold them.
  for (int i = 0; i < 2000; ++i) {
    CString t = CString(title.c_str());
    t.AppendFormat(u"%05d", i);
    made.insert(AddUrl(t, Fmt(u"https://example.org/%d", i), many));
  }
  std::set<long> listed;
  json start = 0;
  // The limit of 20 parts stops a host that keeps naming a next part; the null check after the
  // loop then fails.
  for (int part = 0; part < 20 && !start.is_null(); ++part) {
    std::string sent = Frame(json{{"cmd", "expand"}, {"id", part}, {"folder", many}, {"start", start}});
    // Each part is asked of a new host process, so "start" alone must carry the position; nothing
    // can be remembered from the part before.
    const std::vector<json> a = Run(sent);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_TRUE(a[0]["ok"].get<bool>()) << a[0].dump().substr(0, 300);
    EXPECT_LE(a[0].dump().size(), BandHost::kMaxAnswer);
    EXPECT_FALSE(a[0]["items"].empty());
    // A failed insert shows parts that overlap; the comparison with the made ids at the end shows
    // links that were left out.
    for (const json& item : a[0]["items"]) EXPECT_TRUE(listed.insert(item["id"].get<long>()).second) << "listed twice";
    // An answer without "next" is the last part and turns start into null, which ends the loop.
    start = a[0].contains("next") ? a[0]["next"] : json();
  }
  EXPECT_TRUE(start.is_null()) << "the parts ended";
  EXPECT_EQ(listed, made);
}

TEST_F(BandHostTest, ALoginNamesItsThemeByAWholeNumberAndAStoredLinkSaysItWasThere) {
  // Four logins must fail: a string, a fraction, a negative number and no theme at all. The host
  // must stay usable, for the fifth login and both links follow in the same run.
  std::vector<json> a = Run(Frame(json{{"cmd", "login"}, {"theme", "abc"}}) + Frame(json{{"cmd", "login"}, {"theme", 1.5}}) +
                            Frame(json{{"cmd", "login"}, {"theme", -3}}) + Frame(json{{"cmd", "login"}}) +
                            Frame(json{{"cmd", "login"}, {"theme", theme}}) +
                            Frame(json{{"cmd", "addURL"}, {"title", "Loose"}, {"url", "http://loose.example/"}}) +
                            Frame(json{{"cmd", "addURL"}, {"title", "Fresh"}, {"url", "https://fresh.example/"}}));
  ASSERT_EQ(a.size(), 7u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(a[i]["ok"].get<bool>()) << a[i];
    EXPECT_NE(a[i].value("error", "").find("whole number"), std::string::npos) << a[i];
  }
  EXPECT_TRUE(a[4]["ok"].get<bool>());
  EXPECT_EQ(a[4]["current"], theme);
  // The unfiled link from the fixture is found by its address, and its own id comes back with
  // "new" false.
  EXPECT_EQ(a[5]["article"], loose);
  EXPECT_EQ(a[5]["new"], false);
  EXPECT_EQ(a[6]["new"], true);
}

}  // namespace
