// Real documents end to end: files indexed through the shipped type map and the
// document filters, found by their words, read back as hit contexts; the filter a
// word reader gave up on stays alive with its type map until its worker lets go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>

#include "Zendex/zddll/WordReader.h"
#include "Zendex/zddll/filters/Filters.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"
#include "tests/zddll/FilterTestUtil.h"
#include "tests/zddll/ZdTestSupport.h"

using namespace zdtest;

namespace {

// The program's Data folder: the shipped "zdd_type.cfg" and "zdd_stop.cfg".
std::string DataFolder() { return kel::ProgramFolder() + "/Data/"; }

std::string Fixture(const std::string& name) { return FixturesDir() + "/" + name; }

std::vector<std::string> DocIds(const std::vector<Hit>& hits) {
  std::vector<std::string> ids;
  for (const Hit& h : hits) ids.push_back(h.id);
  return ids;
}

class DocumentFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder = NewIndexFolder();
    data = DataFolder();
  }
  ZendexIndex NewIndex() { return ZendexIndex(W(folder).c_str(), W(data).c_str()); }
  std::vector<std::string> Find(const std::string& words) { return DocIds(Search(folder, words, SEARCHTYPE_EXACT)); }
  std::string folder;
  std::string data;
};

}  // namespace

TEST_F(DocumentFiles, FilesOfEveryFilterAreFoundByTheirWords) {
  struct {
    const char* id;
    const char* file;
    std::vector<const char*> words;  // Windows-1252
  } docs[] = {
      {"html", "html/article.html", {"lavender", "sunflower", "daffodils", "K\xF6ln"}},
      {"rtf", "rtf/letter.rtf", {"friday", "regards", "backslash"}},
      {"mht", "mime/page.mht", {"sm\xF6rg\xE5sbord", "sandwiches"}},
      {"eml", "mime/nested.eml", {"blueberries", "raspberries", "pineapples"}},
      {"zip", "zip/bundle.zip", {"lighthouses", "harbours"}},
      {"mp3", "mp3/v23.mp3", {"jazz", "dorn", "word039"}},
  };
  {
    ZendexIndex index = NewIndex();
    for (const auto& d : docs) index.Index(SEARCHTYPE_BOTH, W(d.id).c_str(), W(Fixture(d.file)).c_str());
    EXPECT_GT(index.GetWords(), 100u);
  }
  for (const auto& d : docs) {
    for (const char* word : d.words) {
      SCOPED_TRACE(std::string(d.file) + ": " + word);
      EXPECT_EQ(Find(word), (std::vector<std::string>{d.id}));
    }
  }
  // what an HTML page hides is not indexed; markup is not indexed as words
  EXPECT_EQ(Find("notshown"), std::vector<std::string>{});
  EXPECT_EQ(Find("hiddenword"), std::vector<std::string>{});
  EXPECT_EQ(Find("bkmkstart"), std::vector<std::string>{});
  // required terms from one entry of the archive
  EXPECT_EQ(Find("+install +configure"), (std::vector<std::string>{"zip"}));
}

TEST_F(DocumentFiles, TypedFormsAndSkippedFiles) {
  const std::string page = folder + "page.htm";
  kel::test::WriteFile(page, "<p>tulips &amp; <b>roses</b></p>");
  kel::test::WriteFile(folder + "photo.jpg", "plain words in a skipped file");
  {
    ZendexIndex index = NewIndex();
    index.Index(SEARCHTYPE_BOTH, u"page", W(page).c_str());
    // a type whose filter can't open the file: its contents decide (here RTF)
    index.Index(DOCTYPE_WORD, SEARCHTYPE_BOTH, u"typed", W(Fixture("rtf/simple.rtf")).c_str());
    index.Index(DOCTYPE_HTML, SEARCHTYPE_BOTH, u"typed-html", W(page).c_str());
    // a skipped extension opens and yields nothing, but the document is listed
    index.Index(SEARCHTYPE_BOTH, u"skipped", W(folder + "photo.jpg").c_str());
  }
  EXPECT_EQ(kel::test::ReadFile(folder + "zd_fil.dat32"), "page\r\ntyped\r\ntyped-html\r\nskipped\r\n");
  EXPECT_EQ(Find("tulips"), (std::vector<std::string>{"page", "typed-html"}));
  EXPECT_EQ(Find("plain"), std::vector<std::string>{});
  const std::string simple = kel::test::ReadFile(Fixture("rtf/simple.rtf.expected.txt"));
  const std::string firstWord = kel::Utf16ToAnsi(*Utf8Words(simple.substr(0, simple.find(' '))).begin());
  EXPECT_EQ(Find(firstWord), (std::vector<std::string>{"typed"})) << firstWord;
}

TEST_F(DocumentFiles, IndexFoldersAndDocumentsOfAnyScriptAreIndexedAndFound) {
  // paths are UTF-8 from the caller to the open call: names beyond Windows-1252
  const char* names[] = {"Gr\u00FC\u00DFe", "\u041E\u0442\u0447\u0451\u0442", "\u0391\u03BD\u03B1\u03C6\u03BF\u03C1\u03AC",
                         "\u65E5\u672C", "Notes \U0001F4DD"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string ixFolder = folder + name + "/";  // the index folder is named after a theme
    ASSERT_EQ(mkdir(ixFolder.c_str(), 0700), 0);
    const std::string doc = ixFolder + name + ".htm";
    kel::test::WriteFile(doc, "<p>marigolds and <b>peonies</b></p>");
    const std::u16string wideFolder = kel::Utf8ToUtf16(ixFolder), wideDoc = kel::Utf8ToUtf16(doc);
    {
      ZendexIndex index(wideFolder.c_str(), kel::Utf8ToUtf16(data).c_str());
      index.Index(SEARCHTYPE_BOTH, u"7", wideDoc.c_str());
      EXPECT_EQ(index.GetWords(), 4u);
    }
    EXPECT_EQ(kel::test::ReadFile(ixFolder + "zd_fil.dat32"), "7\r\n");
    ZendexQuery query(wideFolder.c_str(), kel::Utf8ToUtf16(data).c_str());
    ASSERT_TRUE(query.Find(u"peonies", SEARCHTYPE_EXACT));
    EXPECT_EQ(std::u16string(query.GetDocID(0)), u"7");
    // hit contexts read the document by its path too
    query.PrepareContextExtract(u"marigolds");
    EXPECT_EQ(A(query.GetContext(wideDoc.c_str())), "#hit#marigolds#/hit# and peonies");
  }
}

TEST_F(DocumentFiles, ADocumentThatCannotBeReadIsAnErrorAndNotListed) {
  const std::string unreadable = folder + "locked.txt";
  kel::test::WriteFile(unreadable, "secret words");
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads any file
  ASSERT_EQ(mkdir((folder + "sub.htm").c_str(), 0700), 0);
  struct {
    const char* what;
    std::string path;
    bool typed;
  } cases[] = {
      {"missing", folder + "missing.htm", false},
      {"missing, typed", folder + "missing.htm", true},
      {"a folder", folder + "sub.htm", false},
      {"no read permission", unreadable, false},
  };
  {
    ZendexIndex index = NewIndex();
    index.Index(SEARCHTYPE_BOTH, u"first", W(Fixture("html/article.html")).c_str());
    for (const auto& c : cases) {
      if (root && c.path == unreadable) continue;
      SCOPED_TRACE(c.what);
      try {
        if (c.typed)
          index.Index(DOCTYPE_HTML, SEARCHTYPE_BOTH, u"bad", W(c.path).c_str());
        else
          index.Index(SEARCHTYPE_BOTH, u"bad", W(c.path).c_str());
        ADD_FAILURE() << "no error";
      } catch (const ZDException& e) {
        EXPECT_EQ(e.code(), ZDException::CannotOpenFile);
      }
    }
  }
  EXPECT_EQ(kel::test::ReadFile(folder + "zd_fil.dat32"), "first\r\n");
  EXPECT_EQ(Find("lavender"), std::vector<std::string>{"first"});
}

TEST_F(DocumentFiles, ContextsOfAnHtmlDocument) {
  const std::string page = folder + "article.html";  // the id is the path, as for a document file
  kel::test::WriteFile(page, kel::test::ReadFile(Fixture("html/article.html")));
  {
    ZendexIndex index = NewIndex();
    index.Index(SEARCHTYPE_BOTH, W(page).c_str(), W(page).c_str());
  }
  ZendexQuery query(W(folder).c_str(), W(data).c_str());
  ASSERT_TRUE(query.Find(u"lavender", SEARCHTYPE_BOTH));
  ASSERT_EQ(query.GetHitCount(), 1);
  // 8 words before the hit, 7 after it; the tags of the markup are no words
  EXPECT_EQ(A(query.GetContext(0)),
            "item compost and mulch Plant Count Sunflower 42 #hit#Lavender#/hit# 17 preformatted text stays Mixed "
            "inline styles");
  EXPECT_EQ(A(query.GetContext(W(page).c_str())), A(query.GetContext(0)));
  // entities come back as the document's characters, hits in two windows
  query.PrepareContextExtract(u"m\xFCller k\xF6ln");
  EXPECT_EQ(A(query.GetContext(W(page).c_str())),
            "meeting took place in the caf\xE9 near the #hit#M\xFCller#/hit# bakery. Members discussed roses "
            "tulips & daffodils  ...  2024 \xC6sir \xD8ystein ---- Final words gr\xFC\xDF" "e aus #hit#K\xF6ln#/hit#");
  // the XML text of an article goes through the same HTML filter
  EXPECT_EQ(A(query.GetContextXML(u"<a><t>K&ouml;ln</t><n>2024</n></a>")), "#hit#K\xF6ln#/hit#");
}

TEST(ZendexFilterFiles, ArchivesAndMessagesReadTheirPartsByTheTypeMap) {
  auto words = [](const std::string& path) {
    ZendexFilter f(kel::Utf8ToUtf16(DataFolder()).c_str(), kel::Utf8ToUtf16(path).c_str());
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
      const char16_t* w = f.GetNextWord();
      if (f.EndOfDocument()) break;
      out.push_back(kel::Utf16ToUtf8(w));
    }
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& w) {
    return std::find(v.begin(), v.end(), w) != v.end();
  };
  const auto zip = words(Fixture("zip/bundle.zip"));
  EXPECT_TRUE(has(zip, "lighthouses"));
  EXPECT_TRUE(has(zip, "harbours"));
  const auto mht = words(Fixture("mime/page.mht"));
  EXPECT_TRUE(has(mht, "Sm\xC3\xB6rg\xC3\xA5sbord"));
}

namespace {

// A filter that stops before its first character until released, then looks up an
// extension in its type map and delivers one word.
struct GateState {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<bool> waiting{false};
  std::atomic<int> typeSeen{-1};
  std::atomic<bool> destroyed{false};
};

class GateFilter : public DocFilter {
 public:
  explicit GateFilter(std::shared_ptr<GateState> s) : m_s(std::move(s)) {}
  ~GateFilter() override { m_s->destroyed = true; }
  bool Open(const std::string&) override { return true; }
  const char* GetName() const override { return "GATE"; }

 protected:
  bool ReadsFromMemory() const override { return true; }
  unsigned char NextChar() override {
    if (m_text.empty()) {
      std::unique_lock<std::mutex> lock(m_s->mutex);
      m_s->waiting = true;
      m_s->cv.wait(lock, [this] { return m_s->released; });
      m_s->typeSeen = TypeMap() ? TypeMap()->Lookup("htm") : -2;
      m_text = "late";
    }
    return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos++]) : 0;
  }

 private:
  std::shared_ptr<GateState> m_s;
  std::string m_text;
  size_t m_pos = 0;
};

}  // namespace

TEST(FilterSource, AbandonedWorkerKeepsTheFilterAndItsTypeMap) {
  auto state = std::make_shared<GateState>();
  std::weak_ptr<DocTypeMap> mapAlive;
  {
    auto map = std::make_shared<DocTypeMap>();
    mapAlive = map;
    map->Set("htm", DOCTYPE_HTML);
    auto filter = std::make_unique<GateFilter>(state);
    filter->SetTypeMap(map.get());
    zendex::WordReader reader(zendex::MakeFilterSource(std::move(filter), map, true), 128, /*wordTimeoutMs=*/100,
                              /*stopWaitMs=*/20);
    std::string word;
    EXPECT_FALSE(reader.NextWord(word));  // no word in time: the document ends
    EXPECT_TRUE(state->waiting);
  }  // reader, source and our share of the map are gone; the worker still waits
  EXPECT_FALSE(state->destroyed);
  EXPECT_FALSE(mapAlive.expired());
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->released = true;
  }
  state->cv.notify_all();
  for (int i = 0; i < 500 && !state->destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(state->destroyed);                 // the worker let go of the filter at last
  EXPECT_EQ(state->typeSeen.load(), DOCTYPE_HTML);  // and its map was still there
  for (int i = 0; i < 500 && !mapAlive.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(mapAlive.expired());
}

TEST_F(DocumentFiles, OfficeAndPdfFilesAreFoundByTheirWords) {
  struct {
    const char* id;
    const char* file;
    std::vector<const char*> words;  // Windows-1252
  } docs[] = {
      {"doc", "office/harvest.doc", {"orchard", "fa\xE7" "ade", "gamma"}},
      {"xls", "office/ledger.xls", {"tulip", "nettle", "rhubarb"}},
      {"ppt", "office/garden.ppt", {"planting", "textbox", "autumn"}},
      {"pdf", "pdf/groff.pdf", {"tallis", "breaker"}},
      {"pdf2", "pdf/ps2pdf.pdf", {"ghostscript", "kerning", "wavy"}},
      {"odt", "opendoc/brief.odt", {"zymurgy", "plymouth", "gnomon", "masthead", "wharfage"}},
      {"ods", "opendoc/stock.ods", {"quillback", "sherry"}},
      {"odp", "opendoc/slides.odp", {"marmoset", "tamarin", "whisper"}},
  };
  {
    ZendexIndex index = NewIndex();
    for (const auto& d : docs) index.Index(SEARCHTYPE_BOTH, W(d.id).c_str(), W(Fixture(d.file)).c_str());
  }
  for (const auto& d : docs) {
    for (const char* word : d.words) {
      SCOPED_TRACE(std::string(d.file) + ": " + word);
      EXPECT_EQ(Find(word), (std::vector<std::string>{d.id}));
    }
  }
  // An encrypted PDF and one with object streams are refused, without failing the index.
  {
    ZendexIndex index = NewIndex();
    index.Index(SEARCHTYPE_BOTH, u"enc", W(Fixture("pdf/ps2pdf-encrypted.pdf")).c_str());
    index.Index(SEARCHTYPE_BOTH, u"objstm", W(Fixture("pdf/groff-objstm.pdf")).c_str());
  }
  EXPECT_EQ(Find("ghostscript"), (std::vector<std::string>{"pdf2"}));
  // The text a LibreOffice file keeps beside its own: deleted text, the program's name.
  EXPECT_EQ(Find("struckword"), std::vector<std::string>{});
  EXPECT_EQ(Find("libreoffice"), std::vector<std::string>{});
}
