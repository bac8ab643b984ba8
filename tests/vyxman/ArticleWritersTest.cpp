// Processes writing one article at once, each through its own way in: the data store
// as a tool uses it, the facade the client and the background manager use, and the
// object model a script uses. Each writer reads the article, adds one to a number
// (its title, or its task status value) and stores it, again and again; every
// committed increment must show in the final number, and a refused store must reach
// its writer as the engine's error 3197. The writers are real child processes of
// this test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/DataManErrors.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/TaskEvent.h"
#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"
#include "tests/vyxman/ObjectModelFixture.h"

namespace kel::test {
namespace {

using QelDataMan::propTaskStatus;
using QelDataMan::queryTasks;

constexpr HRESULT kDataChanged = static_cast<HRESULT>(0x800A0C7D);  // 3197
constexpr auto kWriteFor = std::chrono::milliseconds(1500);

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One step of a writer: true when stored, false when refused with 3197 (anything
// else fails the child).
class Writer {
 public:
  virtual ~Writer() = default;
  virtual bool Step(bool title) = 0;
};

// Through the data store (a plain data manager, or the programs' facade).
class StoreWriter final : public Writer {
 public:
  StoreWriter(bool facade, const std::string& db, long theme, long article)
      : m_man(facade ? std::make_unique<QelDataMan::MManagerEx>() : std::make_unique<QelDataMan::MManager>()),
        m_article(article) {
    m_man->Open(CString::FromUtf8(db));
    m_man->Login(theme, false);
  }
  bool Step(bool title) override {
    QelDataMan::MArticleEx a(m_man.get(), m_article);
    EXPECT_EQ(a.ArtID, m_article);
    if (title)
      a.SetTitleUser(CString::FromUtf8(std::to_string(std::stol(a.ArtTitle.Get().ToUtf8()) + 1)));
    else
      a.PutValue(propTaskStatus, a.GetValueL(propTaskStatus, 0) + 1);
    try {
      a.Update2(QelDataMan::autDefault);
      return true;
    } catch (const KelmirShare::QelErrDataMan& e) {
      EXPECT_EQ(e.GetCode(), 12005);
      EXPECT_EQ(e.GetComErr().Error(), kDataChanged);
      return false;
    }
  }

 private:
  std::unique_ptr<QelDataMan::MManager> m_man;
  long m_article;
};

// Through the object model, late-bound as a script calls it.
class ModelWriter final : public Writer {
 public:
  ModelWriter(long theme, long article) : m_manager(NewManager()), m_article(article) {
    EXPECT_EQ(m_manager.Hr(u"Login", {_variant_t(theme), _variant_t(false)}), S_OK);
  }
  bool Step(bool title) override {
    Dsp a(m_manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Get(u"Read", {_variant_t(m_article)}));
    if (title)
      a.Put(u"Title", _variant_t(std::to_string(std::stol(kel::Utf16ToUtf8(a.Text(u"Title"))) + 1).c_str()));
    else
      a.Put(u"ValueL", _variant_t(a.Long(u"ValueL", {_variant_t(long{propTaskStatus})}) + 1),
            {_variant_t(long{propTaskStatus})});
    const Outcome out = a.Call(u"Update", DISPATCH_METHOD);
    if (out.hr == S_OK) return true;
    EXPECT_EQ(out.hr, DataManHr(12005));
    EXPECT_NE(out.description.find(u"3197"), std::u16string::npos) << kel::Utf16ToUtf8(out.description);
    return false;
  }

 private:
  Dsp m_manager;
  long m_article;
};

// Started as a child process by the case below.
TEST(ArticleWriterChild, Writes) {
  const std::string out = Env("KEL_AW_OUT");
  if (out.empty()) GTEST_SKIP() << "runs as a child of ArticleWriters.CommittedIncrementsAreNeverLost";
  const long theme = std::stol(Env("KEL_AW_THEME")), article = std::stol(Env("KEL_AW_ARTICLE"));
  const std::string kind = Env("KEL_AW_KIND");
  std::unique_ptr<Writer> writer;
  if (kind == "model")
    writer = std::make_unique<ModelWriter>(theme, article);
  else
    writer = std::make_unique<StoreWriter>(kind == "programs", Env("KEL_AW_DB"), theme, article);
  const bool title = Env("KEL_AW_WHAT") == "title";
  // All writers start together (a slow start, as under a sanitizer, must not let one
  // finish before another begins): each says it is ready and waits for the others,
  // at most 60 s.
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  std::ofstream(out + ".ready") << 1;
  const int writers = std::stoi(Env("KEL_AW_WRITERS"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < writers; ++i)
    while (!std::filesystem::exists(folder / (std::to_string(i) + ".ready")) &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long done = 0, refused = 0;
  const auto end = std::chrono::steady_clock::now() + kWriteFor;
  while (std::chrono::steady_clock::now() < end && !HasFailure()) ++(writer->Step(title) ? done : refused);
  writer.reset();
  std::ofstream(out) << done << ' ' << refused << '\n';
}

struct WriterSpec {
  const char* kind;  // "store", "programs" or "model"
  const char* what;  // "title" or "status"
};

struct WritersCase {
  const char* name;
  std::vector<WriterSpec> writers;
};

class ArticleWriters : public ObjectModel {};

TEST_F(ArticleWriters, CommittedIncrementsAreNeverLost) {
  const WritersCase cases[] = {
      {"two tools on the title", {{"store", "title"}, {"store", "title"}}},
      {"three tools on the title", {{"store", "title"}, {"store", "title"}, {"store", "title"}}},
      {"a tool, a program and a script on the title", {{"store", "title"}, {"programs", "title"}, {"model", "title"}}},
      {"a program and a script on the status", {{"programs", "status"}, {"model", "status"}}},
      {"title and status apart", {{"programs", "title"}, {"model", "status"}}},
  };
  const long theme = NewTheme();
  const std::string db = DatabaseFile(manager);
  for (const WritersCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dsp article = NewArticle(u"0");
    article.Put(u"ValueL", _variant_t(0L), {_variant_t(long{propTaskStatus})});
    ASSERT_EQ(article.Hr(u"Update"), S_OK);
    const long id = article.Long(u"ID");

    const std::string folder = NewTempDir("writers");
    const int n = static_cast<int>(c.writers.size());
    std::string cmd, waits = "s=0; ";
    for (int i = 0; i < n; ++i) {
      const std::string index = std::to_string(i);
      cmd += "KEL_AW_DB='" + db + "' KEL_AW_THEME=" + std::to_string(theme) + " KEL_AW_ARTICLE=" +
             std::to_string(id) + " KEL_AW_KIND=" + c.writers[i].kind + " KEL_AW_WHAT=" + c.writers[i].what +
             " KEL_AW_WRITERS=" + std::to_string(n) + " KEL_AW_OUT='" + folder + "/" + index + "' '" + SelfPath() +
             "' --gtest_filter=ArticleWriterChild.Writes > '" + folder + "/" + index + ".log' 2>&1 & p" + index + "=$!; ";
      waits += "wait $p" + index + "; s=$((s + $?)); ";
    }
    ASSERT_EQ(RunCommand(cmd + waits + "exit $s"), 0) << ReadFile(folder + "/0.log");

    std::map<std::string, long> committed;
    long refused = 0;
    for (int i = 0; i < n; ++i) {
      std::ifstream in(folder + "/" + std::to_string(i));
      long done = -1, no = -1;
      in >> done >> no;
      EXPECT_GT(done, 0) << "writer " << i;
      committed[c.writers[i].what] += done;
      refused += no;
    }
    const bool apart = committed.size() == c.writers.size();
    Dsp stored(manager.Obj(u"Articles", {_variant_t(long{queryTasks})}).Get(u"Read", {_variant_t(id)}));
    EXPECT_EQ(std::stol(kel::Utf16ToUtf8(stored.Text(u"Title"))), committed["title"]) << refused << " refused";
    EXPECT_EQ(stored.Long(u"ValueL", {_variant_t(long{propTaskStatus})}), committed["status"]);
    if (apart) { EXPECT_EQ(refused, 0) << "writers of different values never meet"; }
  }
}

}  // namespace
}  // namespace kel::test
