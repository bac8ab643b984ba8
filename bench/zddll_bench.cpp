// Benchmark of the search library against SQLite FTS5 and Xapian.
//
// Corpora of Zipf-distributed words (from the wamerican word list when installed,
// else generated words) are indexed by the library (through ZendexIndex, as the
// client does) and, as the same normalised tokens, by FTS5 (detail=full and
// detail=none) and Xapian. Then the same queries run on all of them: single terms,
// two and three required terms, prefixes, a required and an excluded term, and
// ranked queries of 2-3 terms. The exact-term result sets must be identical across
// the three engines; the program says so and exits 1 when they are not. The last
// line gives the ratios against FTS5 (detail=full) of every size: indexing, the
// median 1, 2 and 3 term query, and the median over all queries.
//
//   zddll_bench [--sizes 1000,10000,50000] [--queries 40] [--repeat 3] [--dir /tmp/...]
//   zddll_bench --client [--sizes 50000] [--words 200-2000] [--queries 40] [--dir /tmp/...] [--keep]
//
// --client measures the search as the client runs it instead (see RunClient): documents
// of 200-2,000 words, the client's two index kinds, a query object per search ('new')
// and the client's own search code (MZDSearch: its kept query objects and its hits'
// article ids, 'reused') with the words as typed, quoted and required, against FTS5
// without a prefix index; then, on a
// copy of the index, the searches after 20 documents are added and the time until its
// chains are decoded again. Before those, two client processes just started (--fresh)
// run searches of their own: one with no chains file beside the index (it makes one),
// one with it; each prints its searches' times and the private memory they added
// (Private_Dirty and Anonymous of /proc/self/smaps_rollup, before and after). The
// client's configuration is the stop list the program ships.
//
// Indexing times are the best of --repeat runs (each into a fresh folder). Queries are
// timed once the library's query objects have decoded their chains (see
// WaitForDecodedChains); every engine runs the same queries in the same order.
//
// Run it by hand; nothing here is part of the tests.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Zendex/zddll/ChainCache.h"
#include "Zendex/zddll/Normalize.h"
#include "Zendex/zddll/StopList.h"
#include "Zendex/zddll/WordStore.h"
#include "Zendex/zddll/ZDCommon.h"
#include "Zendex/zddll/zddll.h"
#include "kelmirshare/datamanager/ArticleZD.h"
#include "platform/paths/Folders.h"
#include "platform/text/Codec.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The vocabulary in Zipf rank order: the most frequent word first.
std::vector<std::string> Vocabulary(size_t wanted, bool* fromWordList) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::ifstream dict("/usr/share/dict/american-english");
  std::string line;
  while (std::getline(dict, line)) {
    if (line.size() < 3 || line.size() > 20) continue;
    bool lower = std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (!lower) continue;
    std::string form = line;
    zendex::NormalizeWord(form, true);
    if (form != line || !seen.insert(line).second) continue;
    words.push_back(line);
  }
  *fromWordList = !words.empty();
  std::mt19937 rng(12345);
  if (words.empty()) {
    std::uniform_int_distribution<int> len(3, 10), letter(0, 25);
    while (words.size() < wanted) {
      std::string w;
      for (int i = len(rng); i > 0; --i) w += static_cast<char>('a' + letter(rng));
      if (seen.insert(w).second) words.push_back(w);
    }
  }
  std::shuffle(words.begin(), words.end(), rng);
  if (words.size() > wanted) words.resize(wanted);
  return words;
}

class Zipf {
 public:
  Zipf(size_t n, double s) : m_cdf(n) {
    double total = 0;
    for (size_t k = 0; k < n; ++k) total += 1.0 / std::pow(static_cast<double>(k + 1), s);
    double run = 0;
    for (size_t k = 0; k < n; ++k) {
      run += 1.0 / std::pow(static_cast<double>(k + 1), s) / total;
      m_cdf[k] = run;
    }
  }
  size_t operator()(std::mt19937& rng) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return static_cast<size_t>(std::lower_bound(m_cdf.begin(), m_cdf.end(), u) - m_cdf.begin());
  }

 private:
  std::vector<double> m_cdf;
};

struct Corpus {
  std::vector<std::vector<uint32_t>> docs;  // word ranks
  size_t tokens = 0;
};

Corpus MakeCorpus(size_t n, size_t vocabulary, uint32_t seed) {
  Corpus c;
  std::mt19937 rng(seed);
  Zipf zipf(vocabulary, 1.0);
  std::uniform_int_distribution<int> length(50, 250);
  c.docs.resize(n);
  for (auto& d : c.docs) {
    int len = length(rng);
    d.reserve(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) d.push_back(static_cast<uint32_t>(zipf(rng)));
    c.tokens += d.size();
  }
  return c;
}

uint64_t FolderBytes(const std::string& dir) {
  uint64_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::u16string U16(const std::string& s) { return kel::AnsiToUtf16(s); }

// One query in the forms of the three engines.
struct Query {
  std::string ours;    // the library's query text
  std::string fts;     // FTS5 MATCH expression
  Xapian::Query xapian;
  bool exact;          // result sets are compared
};

struct Category {
  std::string name;
  std::vector<Query> queries;
  bool ranked = false;      // scored OR: FTS5 orders by rank, the library runs kinds 3 too
  const char* uncompared = nullptr;  // why the result sets are not compared, when so
};

struct Timing {
  std::vector<double> ours, ours3, ftsFull, ftsNone, xapian;
};

// ---- the engines -----------------------------------------------------------------

double IndexOurs(const std::string& dir, const std::string& config, const std::vector<std::u16string>& texts,
                 SEARCHTYPE kinds) {
  auto t0 = Clock::now();
  {
    ZendexIndex index(U16(dir).c_str(), U16(config).c_str());
    for (size_t i = 0; i < texts.size(); ++i)
      index.Index(DOCTYPE_TEXTSTRING, kinds, U16(std::to_string(i)).c_str(), texts[i].c_str());
  }
  return Seconds(t0);
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(2);
  }
}

// An FTS5 table made by the statement, every text a row in one transaction, then the
// statements after (none, or 'optimize'); the seconds it took.
double FillFts(const std::string& path, const std::vector<std::string>& texts, const std::string& create,
               const char* after) {
  auto t0 = Clock::now();
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), db, "create");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO docs(rowid, body) VALUES(?, ?)", -1, &st, nullptr), db, "prepare");
  for (size_t i = 0; i < texts.size(); ++i) {
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_text(st, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    Check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  if (after) Check(sqlite3_exec(db, after, nullptr, nullptr, nullptr), db, "after");
  sqlite3_close(db);
  return Seconds(t0);
}

double IndexFts(const std::string& path, const std::vector<std::string>& texts, const char* detail) {
  return FillFts(path, texts, std::string("CREATE VIRTUAL TABLE docs USING fts5(body, detail=") + detail + ")", nullptr);
}

// FTS5 as a careful user sets it up: the optional prefix index, every row in one
// transaction, then 'optimize' (one b-tree per term).
double IndexFtsCareful(const std::string& path, const std::vector<std::string>& texts, bool prefixIndex) {
  return FillFts(path, texts,
                 prefixIndex ? "CREATE VIRTUAL TABLE docs USING fts5(body, detail=full, prefix='3 4')"
                             : "CREATE VIRTUAL TABLE docs USING fts5(body, detail=full)",
                 "INSERT INTO docs(docs) VALUES('optimize')");
}

// A prepared query statement, reused: bound, stepped, reset.
std::vector<uint32_t> RunFtsPrepared(sqlite3_stmt* st, const std::string& match) {
  std::vector<uint32_t> out;
  sqlite3_bind_text(st, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_STATIC);
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_reset(st);
  return out;
}

double IndexXapian(const std::string& path, const Corpus& corpus, const std::vector<std::string>& vocab) {
  auto t0 = Clock::now();
  Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
  for (const auto& d : corpus.docs) {
    Xapian::Document doc;
    for (uint32_t w : d) doc.add_term(vocab[w]);
    db.add_document(doc);
  }
  db.commit();
  db.close();
  return Seconds(t0);
}

// Opening a query object starts the decoding of every chain of its files on a thread
// of its own (a few hundred milliseconds for the largest corpora); until it is done,
// searches walk the chains record by record. The queries are timed once it is done,
// so that they measure the searches, not a race with that thread; the milliseconds
// it took are reported with the opening.
double WaitForDecodedChains(const std::string& folder) {
  auto t0 = Clock::now();
  // (a file of more records than the cache holds is never decoded: nothing to wait for)
  std::error_code ec;
  const uint64_t records = fs::file_size(folder + "zd_loc.dat32", ec) / sizeof(zendex::layout::Location32);
  if (ec || records > zendex::ChainCache::kMaxDecodedRecords) return 0;
  std::shared_ptr<zendex::ChainCache> cache =
      zendex::ChainCache::ForFiles(folder + "zd_trie.dat32", folder + "zd_loc.dat32");
  while (cache && !cache->AllDecoded() && Seconds(t0) < 30) usleep(200);
  return Seconds(t0) * 1000.0;
}

std::vector<uint32_t> RunOurs(ZendexQuery& q, const std::string& text, SEARCHTYPE kinds) {
  std::vector<uint32_t> out;
  q.Find(U16(text).c_str(), kinds);
  int n = q.GetHitCount();
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char16_t* id = q.GetDocID(i);
    uint32_t v = 0;
    for (const char16_t* p = id; *p; ++p) v = v * 10 + static_cast<uint32_t>(*p - u'0');
    out.push_back(v);
  }
  return out;
}

std::vector<uint32_t> RunFts(sqlite3* db, const std::string& match, bool ranked) {
  std::vector<uint32_t> out;
  sqlite3_stmt* st = nullptr;
  const char* sql = ranked ? "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY rank"
                           : "SELECT rowid FROM docs WHERE docs MATCH ?";
  Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, "prepare query");
  sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
  sqlite3_finalize(st);
  return out;
}

std::vector<uint32_t> RunXapian(Xapian::Database& db, const Xapian::Query& query) {
  std::vector<uint32_t> out;
  Xapian::Enquire enquire(db);
  enquire.set_query(query);
  Xapian::MSet mset = enquire.get_mset(0, db.get_doccount());
  out.reserve(mset.size());
  for (auto it = mset.begin(); it != mset.end(); ++it) out.push_back(*it - 1);
  return out;
}

template <class F>
std::vector<uint32_t> Timed(std::vector<double>& times, F&& run) {
  auto t0 = Clock::now();
  std::vector<uint32_t> r = run();
  times.push_back(Seconds(t0) * 1000.0);
  return r;
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- queries ---------------------------------------------------------------------

std::vector<Category> MakeQueries(const std::vector<std::string>& vocab, size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  // ranks spread evenly on a log scale from the most common words to rare ones
  std::uniform_real_distribution<double> logRank(0.0, std::log(static_cast<double>(std::min<size_t>(vocab.size(), 8000))));
  auto word = [&] { return vocab[static_cast<size_t>(std::exp(logRank(rng))) % vocab.size()]; };
  auto term = [](const std::string& w) { return Xapian::Query(w); };
  auto all = [](Xapian::Query::op op, std::vector<Xapian::Query> parts) {
    return Xapian::Query(op, parts.begin(), parts.end());
  };
  std::vector<Category> cats(6);
  cats[0].name = "1 term";
  cats[1].name = "2 terms (+a +b)";
  cats[2].name = "3 terms (+a +b +c)";
  cats[3].name = "prefix (a*)";
  // A plain term of the library also finds the words that hold it inside ("cast" in
  // "broadcast"), which a prefix query of the others does not: timed, not compared.
  cats[3].uncompared = "the library's plain term also matches inside words";
  cats[4].name = "+a -b";
  cats[5].name = "ranked (a b c)";
  cats[5].ranked = true;
  cats[5].uncompared = "scored OR";
  for (size_t i = 0; i < count; ++i) {
    std::string a = word(), b = word(), c = word();
    while (b == a) b = word();
    while (c == a || c == b) c = word();
    cats[0].queries.push_back({"+" + a, a, term(a), true});
    cats[1].queries.push_back({"+" + a + " +" + b, a + " AND " + b, Xapian::Query(Xapian::Query::OP_AND, term(a), term(b)), true});
    cats[2].queries.push_back({"+" + a + " +" + b + " +" + c, a + " AND " + b + " AND " + c,
                               all(Xapian::Query::OP_AND, {term(a), term(b), term(c)}), true});
    std::string p = a.substr(0, a.size() >= 6 ? 4 : 3);
    cats[3].queries.push_back({p, p + "*", Xapian::Query(Xapian::Query::OP_WILDCARD, p), false});
    cats[4].queries.push_back({"+" + a + " -" + b, a + " NOT " + b,
                               Xapian::Query(Xapian::Query::OP_AND_NOT, term(a), term(b)), true});
    std::string r = a + " " + b + (i % 2 ? " " + c : "");
    std::string rf = a + " OR " + b + (i % 2 ? " OR " + c : "");
    Xapian::Query rx = i % 2 ? all(Xapian::Query::OP_OR, {term(a), term(b), term(c)})
                             : Xapian::Query(Xapian::Query::OP_OR, term(a), term(b));
    cats[5].queries.push_back({r, rf, rx, false});
  }
  return cats;
}

std::vector<size_t> ParseSizes(const std::string& s) {
  std::vector<size_t> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ',')) out.push_back(std::stoul(part));
  return out;
}


// ---- the search as the client runs it ----------------------------------------------

// The text of document i of a corpus of n documents of minWords-maxWords words: made
// again from its own seed whenever an engine indexes it, so no engine holds the
// corpus (55M words at 50,000 documents) in memory.
std::mt19937 ClientRng(size_t i) { return std::mt19937(static_cast<uint32_t>(17000051u + i)); }

std::string ClientDocument(size_t i, const std::vector<std::string>& vocab, Zipf& zipf, int minWords, int maxWords) {
  std::mt19937 rng = ClientRng(i);
  const int len = std::uniform_int_distribution<int>(minWords, maxWords)(rng);
  std::string t;
  t.reserve(static_cast<size_t>(len) * 9);
  for (int k = 0; k < len; ++k) {
    if (k) t += ' ';
    t += vocab[zipf(rng)];
  }
  return t;
}

// One search in the client's form (what the user typed, run with kinds 3 as
// MArticleEnumZD runs the find dialog's text) and in FTS5's.
struct ClientQuery {
  std::string typed;
  std::string fts;   // the same words as FTS5 runs them (detail=none can)
  std::string phrase;  // FTS5 detail=full's phrase query, for a quoted text
};

struct ClientCategory {
  std::string name;
  bool identical;  // result sets must be identical; else the library's must hold FTS5's
  std::vector<ClientQuery> queries;
};

// Distinct words for all the searches of a run: ranks log-uniform up to 8,000, each
// word once (a search that met words an earlier one read could be served from what
// that one left in the library's caches), in random order, so that every set of
// searches dealt from them draws from the same mix.
std::vector<std::string> WordPool(const std::vector<std::string>& vocab, size_t wanted, uint32_t seed,
                                  const zendex::StopList* stops = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> logRank(0.0, std::log(static_cast<double>(std::min<size_t>(vocab.size(), 8000))));
  std::vector<std::string> pool;
  std::set<std::string> seen;
  for (size_t tries = 0; pool.size() < wanted && tries < wanted * 1000; ++tries) {
    const std::string& w = vocab[static_cast<size_t>(std::exp(logRank(rng))) % vocab.size()];
    if (stops && stops->Contains(w)) continue;  // never indexed by the library
    if (seen.insert(w).second) pool.push_back(w);
  }
  std::shuffle(pool.begin(), pool.end(), rng);
  return pool;
}

// Searches of count of each kind, with words taken from the pool (9 a search of each).
std::vector<ClientCategory> MakeClientQueries(size_t count, std::vector<std::string>& pool) {
  std::vector<ClientCategory> cats = {
      {"1 term (a)", false, {}},
      {"quoted (\"a b\")", false, {}},
      {"1 term (+a)", true, {}},
      {"2 terms (+a +b)", true, {}},
      {"3 terms (+a +b +c)", true, {}},
  };
  auto fresh = [&pool] {
    if (pool.empty()) {
      std::fprintf(stderr, "too few distinct words for the searches asked\n");
      std::exit(2);
    }
    std::string w = std::move(pool.back());
    pool.pop_back();
    return w;
  };
  for (size_t i = 0; i < count; ++i) {
    std::string a = fresh(), b, c;
    cats[0].queries.push_back({a, a, ""});
    a = fresh(), b = fresh();
    cats[1].queries.push_back({"\"" + a + " " + b + "\"", a + " OR " + b, "\"" + a + " " + b + "\""});
    a = fresh();
    cats[2].queries.push_back({"+" + a, a, ""});
    a = fresh(), b = fresh();
    cats[3].queries.push_back({"+" + a + " +" + b, a + " AND " + b, ""});
    a = fresh(), b = fresh(), c = fresh();
    cats[4].queries.push_back({"+" + a + " +" + b + " +" + c, a + " AND " + b + " AND " + c, ""});
  }
  return cats;
}

std::vector<uint32_t> HitIds(ZendexQuery& q) {
  std::vector<uint32_t> out;
  const int n = q.GetHitCount();
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint32_t v = 0;
    for (const char16_t* p = q.GetDocID(i); *p; ++p) v = v * 10 + static_cast<uint32_t>(*p - u'0');
    out.push_back(v);
  }
  return out;
}

// A search as MArticleEnumZD runs it: a query object of its own, the find, every hit's
// document id read.
std::vector<uint32_t> ClientSearch(const std::string& dir, const std::string& config, const std::string& text) {
  ZendexQuery q(U16(dir).c_str(), U16(config).c_str());
  q.Find(U16(text).c_str(), SEARCHTYPE_BOTH);
  return HitIds(q);
}

// A search as MArticleEnumZD runs it now: through the client's own code (MZDSearch),
// which takes a query object kept from the searches before (while the index and
// configuration files it read are unchanged) and reads the hits' article ids, distinct
// and ascending, as the client's find hands them to its statement.
std::vector<uint32_t> ReusedSearch(const std::string& dir, const std::string& config, const std::string& text) {
  QelDataMan::MZDSearch search(CString::FromUtf8(dir), CString::FromUtf8(config));
  search.Find(CString::FromUtf8(text), SEARCHTYPE_BOTH);
  std::vector<long> ids;
  search.HitIDs(ids);
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

bool Holds(const std::vector<uint32_t>& bigger, const std::vector<uint32_t>& smaller) {
  return std::includes(bigger.begin(), bigger.end(), smaller.begin(), smaller.end());
}

// Kilobytes of this process's memory by kind, from /proc/self/smaps_rollup: what
// only this process holds (Private_Dirty: written pages; Anonymous) against the
// pages of files it maps, which the system can drop and other processes share.
struct MemoryKb {
  long privateDirty = 0, privateClean = 0, anonymous = 0, rss = 0;
};
MemoryKb MemoryNow() {
  MemoryKb m;
  std::ifstream f("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    if (!(fields >> key >> kb)) continue;  // the first line names the range
    if (key == "Private_Dirty:") m.privateDirty = kb;
    if (key == "Private_Clean:") m.privateClean = kb;
    if (key == "Anonymous:") m.anonymous = kb;
    if (key == "Rss:") m.rss = kb;
  }
  return m;
}

// The searches of a client process just started (--fresh): through the client's code,
// which keeps its query object, every search's time with its hits' ids read, and the memory the
// searches added; then again once whatever the library does after opening the
// files (decoding the location file when no chains file serves) is done.
int RunFresh(const std::string& dir, const std::string& config, const std::vector<std::string>& queries) {
  const MemoryKb before = MemoryNow();
  std::vector<double> times;
  {
    for (const std::string& text : queries) Timed(times, [&] { return ReusedSearch(dir, config, text); });
    const MemoryKb after = MemoryNow();
    const double waited = WaitForDecodedChains(dir);
    const MemoryKb settled = MemoryNow();
    std::printf("fresh process searches (ms, in order):");
    for (double t : times) std::printf(" %.1f", t);
    std::printf("\nfresh process memory added (MB): private dirty %.1f, anonymous %.1f, private clean (file pages) %.1f"
                "; after %.0f ms more, once the library's work after opening was done: private dirty %.1f, "
                "anonymous %.1f\n",
                (after.privateDirty - before.privateDirty) / 1024.0, (after.anonymous - before.anonymous) / 1024.0,
                (after.privateClean - before.privateClean) / 1024.0, waited,
                (settled.privateDirty - before.privateDirty) / 1024.0, (settled.anonymous - before.anonymous) / 1024.0);
  }
  return 0;
}

// Runs this program with --fresh in a new process; its output.
std::string FreshProcess(const std::string& dir, const std::string& config, const std::vector<std::string>& queries) {
  std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --fresh '" + dir + "' '" + config + "'";
  for (const std::string& q : queries) {
    std::string quoted = "'";
    for (char c : q) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + quoted + "'";
  }
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string LoadNow() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Indexes the corpus with the client's kinds (3) and FTS5 (detail=full and
// detail=none, neither with a prefix index: the library has none), then runs the
// client's searches on them. Returns false when a result set breaks the rules.
// With keep, the indexes stay in base, and those found there complete are searched
// again rather than built (so that runs of two builds of the library search the same
// files).
bool RunClient(const std::vector<std::string>& vocab, const std::vector<size_t>& sizes, int minWords, int maxWords,
               size_t queryCount, const std::string& base, bool keep) {
  std::printf("the search as the client runs it: documents of %d-%d words, Zipf s=1.0; load %s\n", minWords, maxWords,
              LoadNow().c_str());
  std::printf("Read before comparing: the library finds no word under 3 letters (none is asked here), and runs a\n"
              "quoted phrase as separate words, each of which also matches inside longer words and by its\n"
              "sound-alike form: \"a b\" is timed against FTS5's a OR b (the same words apart); FTS5 detail=full's\n"
              "phrase query is shown beside it, but it answers another question. A typed word finds more than\n"
              "FTS5's word (longer words, words holding it, sound-alikes): its hits must hold FTS5's. Required\n"
              "words (+a) match exactly in the library too: the hits must be FTS5's, document for document.\n");
  fs::create_directories(base);
  // the client's configuration: the stop list the program ships
  const std::string config = base + "/config/";
  fs::create_directories(config);
  const std::string shippedStops = kel::ProgramFolder() + "/Data/" + zendex::kStopFileName;
  std::error_code copied;
  fs::copy_file(shippedStops, config + zendex::kStopFileName, fs::copy_options::overwrite_existing, copied);
  if (copied) {
    std::fprintf(stderr, "no stop list at %s\n", shippedStops.c_str());
    return false;
  }
  zendex::StopList stops(true);
  stops.Load({config}, zendex::kStopFileName);
  std::printf("indexing with the client's configuration: the shipped stop list (%s)\n", shippedStops.c_str());
  Zipf zipf(vocab.size(), 1.0);
  bool allRight = true;
  for (size_t n : sizes) {
    const std::string dir =
        base + "/client" + std::to_string(n) + "-" + std::to_string(minWords) + "-" + std::to_string(maxWords);
    const std::string complete = dir + "/complete";
    const bool reuse = keep && fs::exists(complete);
    std::error_code ec;
    if (!reuse) fs::remove_all(dir, ec);
    fs::create_directories(dir + "/ours");
    size_t tokens = 0;
    // Indexing times hold the engines' work only: making a document's text (and, for
    // the library, its UTF-16 form, which the client has) is left out of both.
    double tOurs = 0;
    if (!reuse) {
      auto t0 = Clock::now();
      std::optional<ZendexIndex> index;
      index.emplace(U16(dir + "/ours/").c_str(), U16(config).c_str());
      tOurs += Seconds(t0);
      for (size_t i = 0; i < n; ++i) {
        const std::string text = ClientDocument(i, vocab, zipf, minWords, maxWords);
        tokens += static_cast<size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
        const std::u16string id = U16(std::to_string(i)), text16 = U16(text);
        t0 = Clock::now();
        index->Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, id.c_str(), text16.c_str());
        tOurs += Seconds(t0);
      }
      t0 = Clock::now();
      index.reset();  // (written when destroyed)
      tOurs += Seconds(t0);
    }
    auto fillFts = [&](const std::string& path, const char* detail) {
      auto s0 = Clock::now();
      double made = 0;  // making the texts
      sqlite3* db = nullptr;
      Check(sqlite3_open(path.c_str(), &db), db, "open");
      Check(sqlite3_exec(db, (std::string("CREATE VIRTUAL TABLE docs USING fts5(body, detail=") + detail + ")").c_str(),
                         nullptr, nullptr, nullptr),
            db, "create");
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
      sqlite3_stmt* st = nullptr;
      Check(sqlite3_prepare_v2(db, "INSERT INTO docs(rowid, body) VALUES(?, ?)", -1, &st, nullptr), db, "prepare");
      for (size_t i = 0; i < n; ++i) {
        auto m0 = Clock::now();
        const std::string text = ClientDocument(i, vocab, zipf, minWords, maxWords);
        made += Seconds(m0);
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
      Check(sqlite3_exec(db, "INSERT INTO docs(docs) VALUES('optimize')", nullptr, nullptr, nullptr), db, "optimize");
      sqlite3_close(db);
      return Seconds(s0) - made;
    };
    double tNone = reuse ? 0 : fillFts(dir + "/fts_none.db", "none");
    double tFull = reuse ? 0 : fillFts(dir + "/fts_full.db", "full");
    if (!reuse) std::ofstream(complete) << tOurs << ' ' << tNone << ' ' << tFull << '\n';
    if (reuse) {
      std::ifstream(complete) >> tOurs >> tNone >> tFull;  // as measured when built
      for (size_t i = 0; i < n; ++i) {
        std::mt19937 rng = ClientRng(i);  // the length comes first
        tokens += static_cast<size_t>(std::uniform_int_distribution<int>(minWords, maxWords)(rng));
      }
    }
    auto mb = [](uint64_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); };
    const std::string ours = dir + "/ours/";
    const uint64_t locations = fs::file_size(ours + "zd_loc.dat32", ec) / sizeof(zendex::layout::Location32);
    std::printf("\n== %zu documents, %zu words ==\n", n, tokens);
    std::printf("indexing (s%s): zddll kinds 3 %.1f | FTS5 none %.1f | FTS5 full %.1f (FTS5: one transaction, "
                "then 'optimize')\n",
                reuse ? ", when the kept indexes were built" : "", tOurs, tNone, tFull);
    std::printf("size (MB): zddll %.1f (%llu location records) | FTS5 none %.1f | FTS5 full %.1f\n",
                mb(FolderBytes(ours)), static_cast<unsigned long long>(locations), mb(fs::file_size(dir + "/fts_none.db")),
                mb(fs::file_size(dir + "/fts_full.db")));

    std::vector<std::string> pool = WordPool(vocab, (2 * queryCount + 3) * 9, 99 + static_cast<uint32_t>(n), &stops);
    const std::vector<ClientCategory> cats = MakeClientQueries(queryCount, pool);
    // A client process just started: with no chains file (the first process to
    // search after the index changed makes it) and with one.
    {
      fs::remove(ours + zendex::FileNames(true).chains, ec);
      for (int run = 0; run < 2; ++run) {
        std::vector<std::string> freshPool = WordPool(vocab, 3 * 9, 4321 + static_cast<uint32_t>(n) + run, &stops);
        std::vector<std::string> texts;
        for (const ClientCategory& cat : MakeClientQueries(3, freshPool))
          for (size_t i = 0; i < 3 && i < cat.queries.size(); ++i) texts.push_back(cat.queries[i].typed);
        std::printf("%s", run == 0 ? "-- a fresh process, no chains file yet:\n" : "-- a fresh process, the chains file made:\n");
        std::fputs(FreshProcess(ours, config, texts).c_str(), stdout);
      }
    }
    // The first searches after the files are opened, as a client that just started
    // makes them (whatever the library builds up when it opens them still under way).
    {
      std::vector<double> first;
      std::vector<std::string> afterPool = WordPool(vocab, 3 * 9, 1234 + static_cast<uint32_t>(n), &stops);
      for (const ClientCategory& cat : MakeClientQueries(3, afterPool))
        for (size_t i = 0; i < 3 && i < cat.queries.size(); ++i)
          Timed(first, [&] { return ClientSearch(ours, config, cat.queries[i].typed); });
      std::printf("first searches after opening (ms, in order):");
      for (double t : first) std::printf(" %.1f", t);
      std::printf("\n");
    }
    // Then whatever the library builds when it opens the files is let finish.
    const double waited = WaitForDecodedChains(ours);
    std::printf("then waited %.0f ms for the library's decoding of the location file\n", waited);

    sqlite3* none = nullptr;
    sqlite3* full = nullptr;
    sqlite3_open_v2((dir + "/fts_none.db").c_str(), &none, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2((dir + "/fts_full.db").c_str(), &full, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* noneSt = nullptr;
    sqlite3_stmt* fullSt = nullptr;
    Check(sqlite3_prepare_v2(none, "SELECT rowid FROM docs WHERE docs MATCH ?", -1, &noneSt, nullptr), none, "prepare");
    Check(sqlite3_prepare_v2(full, "SELECT rowid FROM docs WHERE docs MATCH ?", -1, &fullSt, nullptr), full, "prepare");
    // Every search is made once: a search made again would find what the one before
    // left in the library's caches. The reused object runs searches of their own (of
    // the same kinds), after all of the others.
    const std::vector<ClientCategory> others = MakeClientQueries(queryCount, pool);
    std::vector<std::vector<double>> tReused(cats.size()), ftsOthers(cats.size());
    std::printf("zddll: 'new' makes a query object for each search (as the client did), 'reused' searches through\n"
                "the client's own code (its kept query objects, its hits' ids); ratios against FTS5 detail=none\n");
    std::printf("%-20s %9s %9s %9s %9s %9s %7s %7s  %s\n", "median ms", "new", "reused", "FTS5none", "FTS5full",
                "phrase", "new", "reused", "result sets (hits/query: zddll, FTS5)");
    std::vector<std::string> lines;
    for (const ClientCategory& cat : cats) {
      std::vector<double> tClient, tNone, tFull, tPhrase;
      int wrong = 0;
      size_t hitsOurs = 0, hitsFts = 0;
      for (const ClientQuery& q : cat.queries) {
        std::vector<uint32_t> a = Sorted(Timed(tClient, [&] { return ClientSearch(ours, config, q.typed); }));
        std::vector<uint32_t> f = Sorted(Timed(tNone, [&] { return RunFtsPrepared(noneSt, q.fts); }));
        std::vector<uint32_t> g = Sorted(Timed(tFull, [&] { return RunFtsPrepared(fullSt, q.fts); }));
        if (!q.phrase.empty()) Timed(tPhrase, [&] { return RunFtsPrepared(fullSt, q.phrase); });
        hitsOurs += a.size();
        hitsFts += f.size();
        const bool right = f == g && (cat.identical ? a == f : Holds(a, f));
        if (!right && ++wrong <= 3)
          std::printf("  wrong: %s: zddll %zu, FTS5 %zu/%zu\n", q.typed.c_str(), a.size(), f.size(), g.size());
      }
      if (wrong) allRight = false;
      char phrase[32] = "-";
      if (!tPhrase.empty()) std::snprintf(phrase, sizeof phrase, "%.3f", Median(tPhrase));
      char line[300];
      // the reused object's median and ratio go in place of the blanks and the bar
      std::snprintf(line, sizeof line, "%-20s %9.3f           %9.3f %9.3f %9s %7.2f |  %s (%zu, %zu)\n",
                    cat.name.c_str(), Median(tClient), Median(tNone), Median(tFull), phrase,
                    Median(tClient) / Median(tNone), wrong ? "WRONG" : cat.identical ? "identical" : "zddll's hold FTS5's",
                    hitsOurs / std::max<size_t>(1, cat.queries.size()), hitsFts / std::max<size_t>(1, cat.queries.size()));
      lines.push_back(line);
    }
    {
      for (size_t c = 0; c < others.size(); ++c)
        for (const ClientQuery& q : others[c].queries) {
          std::vector<uint32_t> r = Timed(tReused[c], [&] { return ReusedSearch(ours, config, q.typed); });
          std::vector<uint32_t> f = Sorted(Timed(ftsOthers[c], [&] { return RunFtsPrepared(noneSt, q.fts); }));
          if (!(others[c].identical ? r == f : Holds(r, f))) {
            allRight = false;
            std::printf("  wrong (reused): %s: zddll %zu, FTS5 %zu\n", q.typed.c_str(), r.size(), f.size());
          }
        }
    }
    for (size_t c = 0; c < cats.size(); ++c) {
      // the reused object's ratio against FTS5 detail=none on the same searches
      std::fputs(lines[c].substr(0, 31).c_str(), stdout);
      std::printf("%9.3f", Median(tReused[c]));
      const size_t ratio = lines[c].find('|');
      std::fputs(lines[c].substr(40, ratio - 40).c_str(), stdout);
      std::printf("%7.2f", Median(tReused[c]) / Median(ftsOthers[c]));
      std::fputs(lines[c].substr(ratio + 1).c_str(), stdout);
    }
    sqlite3_finalize(noneSt);
    sqlite3_finalize(fullSt);
    sqlite3_close(none);
    sqlite3_close(full);
    {
      // After a change to the index: a copy (the kept index stays as FTS5's) opened and
      // decoded whole, then 20 documents added to it by this process, as the manager's
      // index task adds an article's; the searches after it, and the time until its
      // chains are decoded again.
      const std::string changed = dir + "/changed/";
      fs::remove_all(changed, ec);
      fs::create_directories(changed);
      for (const auto& f : fs::directory_iterator(ours)) fs::copy(f.path(), changed + f.path().filename().string());
      auto c0 = Clock::now();
      ClientSearch(changed, config, "zzzz");
      WaitForDecodedChains(changed);
      const double wholeMs = Seconds(c0) * 1000.0;
      {
        ZendexIndex index(U16(changed).c_str(), U16(config).c_str());
        for (size_t i = n; i < n + 20; ++i)
          index.Index(DOCTYPE_TEXTSTRING, SEARCHTYPE_BOTH, U16(std::to_string(i)).c_str(),
                      U16(ClientDocument(i, vocab, zipf, minWords, maxWords)).c_str());
      }
      auto a0 = Clock::now();
      std::vector<double> after;
      std::vector<std::string> afterPool = WordPool(vocab, 3 * 9, 1234 + static_cast<uint32_t>(n), &stops);
      for (const ClientCategory& cat : MakeClientQueries(3, afterPool))
        for (size_t i = 0; i < 3 && i < cat.queries.size(); ++i)
          Timed(after, [&] { return ClientSearch(changed, config, cat.queries[i].typed); });
      const double again = WaitForDecodedChains(changed);
      std::printf("after 20 documents were added (a copy of the index): first searches (ms, in order):");
      for (double t : after) std::printf(" %.1f", t);
      std::printf("\n  chains decoded again %.0f ms after the change (%.0f ms of it waited after the searches); "
                  "decoding the whole copy when first opened took %.0f ms\n",
                  Seconds(a0) * 1000.0, again, wholeMs);
      fs::remove_all(changed, ec);
    }
    if (!keep) fs::remove_all(dir, ec);
  }
  std::printf("\nclient searches: result sets %s; load %s\n", allRight ? "as the rules say" : "WRONG", LoadNow().c_str());
  std::error_code ec;
  if (!keep) fs::remove_all(base, ec);
  return allRight;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {1000, 10000, 50000};
  size_t queryCount = 40;
  int repeat = 3;
  std::string base = (fs::temp_directory_path() / ("zddll-bench-" + std::to_string(getpid()))).string();
  bool client = false, sizesGiven = false, keep = false;
  int minWords = 200, maxWords = 2000;
  if (argc >= 4 && std::string(argv[1]) == "--fresh")
    return RunFresh(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--client") client = true;
    if (std::string(argv[i]) == "--keep") keep = true;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--client" || opt == "--keep") continue;
    ++i;
    if (opt == "--sizes") sizesGiven = true;
    if (opt == "--sizes") sizes = ParseSizes(argv[i]);
    if (opt == "--queries") queryCount = std::stoul(argv[i]);
    if (opt == "--dir") base = argv[i];
    if (opt == "--repeat") repeat = std::max(1, std::stoi(argv[i]));
    if (opt == "--words") std::sscanf(argv[i], "%d-%d", &minWords, &maxWords);
  }
  bool fromWordList = false;
  const std::vector<std::string> vocab = Vocabulary(30000, &fromWordList);
  if (client) {
    std::printf("vocabulary: %zu words (%s)\n", vocab.size(), fromWordList ? "wamerican word list" : "generated");
    if (!sizesGiven) sizes = {50000};
    return RunClient(vocab, sizes, minWords, std::max(minWords, maxWords), queryCount, base, keep) ? 0 : 1;
  }
  std::printf("vocabulary: %zu words (%s), Zipf s=1.0, documents of 50-250 words\n", vocab.size(),
              fromWordList ? "wamerican word list" : "generated");
  fs::create_directories(base);
  const std::string config = base + "/config/";  // no stop words: every engine sees every token
  fs::create_directories(config);
  bool allSame = true;
  std::string summary;  // the ratios of every size, for the last line
  std::string careful;  // the ratios of kinds 3 against the careful FTS5, every size

  for (size_t n : sizes) {
    Corpus corpus = MakeCorpus(n, vocab.size(), 7 + static_cast<uint32_t>(n));
    std::vector<std::string> texts(n);
    std::vector<std::u16string> texts16(n);
    for (size_t i = 0; i < n; ++i) {
      std::string t;
      for (uint32_t w : corpus.docs[i]) {
        if (!t.empty()) t += ' ';
        t += vocab[w];
      }
      texts16[i] = U16(t);
      texts[i] = std::move(t);
    }
    const std::string dir = base + "/n" + std::to_string(n);
    std::printf("\n== %zu documents, %zu tokens ==\n", n, corpus.tokens);

    auto best = [repeat](const std::function<double(int)>& run) {
      double t = 1e30;
      for (int r = 0; r < repeat; ++r) t = std::min(t, run(r));
      return t;
    };
    auto fresh = [](const std::string& path) {
      std::error_code ec;
      fs::remove_all(path, ec);
      return path;
    };
    double tOurs2 = best([&](int) {
      fs::create_directories(fresh(dir + "/ours2"));
      return IndexOurs(dir + "/ours2/", config, texts16, SEARCHTYPE_EXACT);
    });
    double tOurs3 = best([&](int) {
      fs::create_directories(fresh(dir + "/ours3"));
      return IndexOurs(dir + "/ours3/", config, texts16, SEARCHTYPE_BOTH);
    });
    double tFull = best([&](int) { return IndexFts(fresh(dir + "/fts_full.db"), texts, "full"); });
    double tNone = best([&](int) { return IndexFts(fresh(dir + "/fts_none.db"), texts, "none"); });
    double tXap = best([&](int) { return IndexXapian(fresh(dir + "/xapian"), corpus, vocab); });
    double tCareful = best([&](int) { return IndexFtsCareful(fresh(dir + "/fts_careful.db"), texts, true); });
    double tOptimized = best([&](int) { return IndexFtsCareful(fresh(dir + "/fts_optimized.db"), texts, false); });
    std::printf("careful FTS5 (optimize, reused statements): indexing %.2f s with prefix='3 4', %.2f s without; "
                "zddll(3)/careful %.2f, /without prefix index %.2f\n",
                tCareful, tOptimized, tOurs3 / tCareful, tOurs3 / tOptimized);
    auto mb = [](uint64_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); };
    std::printf("indexing (s, best of %d):\n  zddll kinds 2 %.2f | zddll kinds 3 %.2f | FTS5 full %.2f | FTS5 none %.2f | Xapian %.2f\n",
                repeat, tOurs2, tOurs3, tFull, tNone, tXap);
    std::printf("  ratio zddll(2)/FTS5 full %.2f, /FTS5 none %.2f, /Xapian %.2f; zddll(3)/FTS5 full %.2f\n",
                tOurs2 / tFull, tOurs2 / tNone, tOurs2 / tXap, tOurs3 / tFull);
    std::printf("size (MB):     zddll kinds 2 %.1f | zddll kinds 3 %.1f | FTS5 full %.1f | FTS5 none %.1f | Xapian %.1f\n",
                mb(FolderBytes(dir + "/ours2")), mb(FolderBytes(dir + "/ours3")),
                mb(fs::file_size(dir + "/fts_full.db")), mb(fs::file_size(dir + "/fts_none.db")),
                mb(FolderBytes(dir + "/xapian")));

    auto open0 = Clock::now();
    ZendexQuery ours(U16(dir + "/ours2/").c_str(), U16(config).c_str());
    ours.Find(u"+zzzzqqq", SEARCHTYPE_EXACT);  // opens the files and loads the document list
    double openMs = Seconds(open0) * 1000.0;
    ZendexQuery ours3(U16(dir + "/ours3/").c_str(), U16(config).c_str());
    ours3.Find(u"+zzzzqqq", SEARCHTYPE_EXACT);
    const double decodeMs = WaitForDecodedChains(dir + "/ours2/");
    const double decode3Ms = WaitForDecodedChains(dir + "/ours3/");
    sqlite3* full = nullptr;
    sqlite3* none = nullptr;
    sqlite3_open((dir + "/fts_full.db").c_str(), &full);
    sqlite3_open((dir + "/fts_none.db").c_str(), &none);
    Xapian::Database xdb(dir + "/xapian");
    sqlite3* carefulDb = nullptr;
    sqlite3_open((dir + "/fts_careful.db").c_str(), &carefulDb);
    sqlite3_stmt* carefulPlain = nullptr;
    sqlite3_stmt* carefulRanked = nullptr;
    Check(sqlite3_prepare_v2(carefulDb, "SELECT rowid FROM docs WHERE docs MATCH ?", -1, &carefulPlain, nullptr),
          carefulDb, "prepare");
    Check(sqlite3_prepare_v2(carefulDb, "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY rank", -1, &carefulRanked,
                             nullptr),
          carefulDb, "prepare");
    std::vector<double> exactOurs3, exactCareful;
    std::printf("opening a query: zddll %.1f ms; then waited %.0f ms (kinds 2) and %.0f ms more (kinds 3) for the "
                "decoding of the chains\n",
                openMs, decodeMs, decode3Ms);

    std::printf("%-20s %10s %10s %10s %10s %10s %8s %8s %8s  %s\n", "median ms", "zddll", "zddll(3)", "FTS5full",
                "FTS5none", "Xapian", "/full", "/none", "/Xap", "result sets");
    std::vector<double> allOurs, allFull;
    char part[160];
    std::snprintf(part, sizeof part, "%s%zu documents: indexing %.2f", summary.empty() ? "" : "; ", n, tOurs2 / tFull);
    summary += part;
    const std::vector<Category> cats = MakeQueries(vocab, queryCount, 99 + static_cast<uint32_t>(n));
    std::string carefulLines;
    for (const Category& cat : cats) {
      Timing t;
      std::vector<double> carefulTimes;
      int carefulMismatches = 0;
      int mismatches = 0;
      size_t hits = 0;
      const bool ranked = cat.ranked;
      for (const Query& q : cat.queries) {
        auto a = Timed(t.ours, [&] { return RunOurs(ours, q.ours, SEARCHTYPE_EXACT); });
        Timed(t.ours3, [&] { return RunOurs(ours3, q.ours, ranked ? SEARCHTYPE_BOTH : SEARCHTYPE_EXACT); });
        if (std::getenv("ZDBENCH_OURS_ONLY")) continue;
        auto f = Timed(t.ftsFull, [&] { return RunFts(full, q.fts, ranked); });
        auto g = Timed(t.ftsNone, [&] { return RunFts(none, q.fts, ranked); });
        auto x = Timed(t.xapian, [&] { return RunXapian(xdb, q.xapian); });
        auto k = Timed(carefulTimes, [&] { return RunFtsPrepared(ranked ? carefulRanked : carefulPlain, q.fts); });
        if (Sorted(k) != Sorted(f)) ++carefulMismatches;
        hits += a.size();
        a = Sorted(a);
        if (a != Sorted(f) || a != Sorted(g) || a != Sorted(x)) {
          ++mismatches;
          if (q.exact && mismatches <= 3)
            std::printf("  differs: %s: zddll %zu, FTS5 %zu/%zu, Xapian %zu\n", q.ours.c_str(), a.size(), f.size(),
                        g.size(), x.size());
        }
      }
      if (!cat.uncompared && mismatches) allSame = false;
      double mo = Median(t.ours), mf = Median(t.ftsFull), mn = Median(t.ftsNone), mx = Median(t.xapian);
      if (&cat - &cats.front() < 3) {  // the 1, 2 and 3 term queries
        std::snprintf(part, sizeof part, ", %s %.2f", cat.name.substr(0, cat.name.find(" (")).c_str(), mo / mf);
        summary += part;
      }
      allOurs.insert(allOurs.end(), t.ours.begin(), t.ours.end());
      allFull.insert(allFull.end(), t.ftsFull.begin(), t.ftsFull.end());
      if (!cat.uncompared) {
        exactOurs3.insert(exactOurs3.end(), t.ours3.begin(), t.ours3.end());
        exactCareful.insert(exactCareful.end(), carefulTimes.begin(), carefulTimes.end());
      }
      char line[200];
      std::snprintf(line, sizeof line, "  %-20s zddll(3) %8.3f ms, careful FTS5 %8.3f ms, ratio %5.2f%s%s\n",
                    cat.name.c_str(), Median(t.ours3), Median(carefulTimes), Median(t.ours3) / Median(carefulTimes),
                    cat.uncompared ? " (not compared: " : "", cat.uncompared ? cat.uncompared : "");
      carefulLines += line;
      if (cat.uncompared) carefulLines.insert(carefulLines.size() - 1, ")");
      if (carefulMismatches) carefulLines += "    the careful FTS5 found other rows than FTS5 full\n";
      std::printf("%-20s %10.3f %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f  %s (%zu hits/query)\n",
                  cat.name.c_str(), mo, Median(t.ours3), mf, mn, mx, mo / mf, mo / mn, mo / mx,
                  !cat.uncompared ? (mismatches ? "DIFFER" : "identical")
                  : mismatches    ? ("differ (" + std::string(cat.uncompared) + ", not compared)").c_str()
                                  : "identical",
                  hits / std::max<size_t>(1, cat.queries.size()));
    }
    std::printf("median over all queries: zddll %.3f ms, FTS5 full %.3f ms, ratio %.2f\n", Median(allOurs),
                Median(allFull), Median(allOurs) / Median(allFull));
    std::snprintf(part, sizeof part, ", all queries %.2f", Median(allOurs) / Median(allFull));
    summary += part;
    std::printf("the library as the client uses it (kinds 3) against the careful FTS5:\n%s", carefulLines.c_str());
    std::printf("median over exact-compared queries: zddll(3) %.3f ms, careful FTS5 %.3f ms, ratio %.2f\n",
                Median(exactOurs3), Median(exactCareful), Median(exactOurs3) / Median(exactCareful));
    std::snprintf(part, sizeof part, "%s%zu documents: indexing %.2f (%.2f without its prefix index), exact median %.2f",
                  careful.empty() ? "" : "; ", n, tOurs3 / tCareful, tOurs3 / tOptimized,
                  Median(exactOurs3) / Median(exactCareful));
    careful += part;
    sqlite3_finalize(carefulPlain);
    sqlite3_finalize(carefulRanked);
    sqlite3_close(carefulDb);
    sqlite3_close(full);
    sqlite3_close(none);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  std::printf("\nexact-term result sets %s across the engines\n", allSame ? "identical" : "DIFFER");
  // The last lines: the ratios of kinds 3 against the careful FTS5, and against FTS5
  // (detail=full), for scripts.
  std::printf("ratios of kinds 3 against the careful FTS5: %s\n", careful.c_str());
  std::printf("ratios against FTS5 full: %s\n", summary.c_str());
  return allSame ? 0 : 1;
}
