// A theme of 10,000 articles and 100 documents of 1 MiB each goes from one client to
// the test theme server on loopback (publish and sync until quiet) and back into a
// second client (join, fetch every document, sync until quiet). Each direction is
// reported by wall time (and articles per second by it), beside the processor time of
// the client (and of its main thread) and of the test server's threads, and against
// its own peer: a keep-alive libcurl loop that POSTs the same request bodies to a
// small local HTTP server, which answers each with the theme server's own answer to
// it (up: the publishing client's requests; down: the joining client's), a plain
// loopback copy, and the database work of each direction done with plain SQLite
// (the client's processor time against it is the share the record layer and the
// sync's own code add).
//
// Run by hand: build with -DKELMIR_BENCH=ON, then build/bin/sync_bench [articles
// [documents]] (it makes its own KELMIR_ROOT). Both clients' databases and document
// files are compared at the end, and the items the server received are counted: an
// item (an entity's change, a document's chunk) it receives twice is reported. The
// work the message format asks of the documents' bytes (digests, base64, gzip and
// back) is timed on one thread beside it. SYNC_BENCH_COMPRESSION=0 runs the sync with
// uncompressed requests.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <zlib.h>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/MRecord.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/foundation/Base64.h"
#include "kelmirshare/foundation/MD5.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/paths/PathText.h"
#include "tests/peers/themeserver/ThemeServer.h"

namespace {

using namespace QelDataMan;
using Clock = std::chrono::steady_clock;

int kArticles = 10000;
int kDocuments = 100;
constexpr size_t kDocumentBytes = 1024 * 1024;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall time, the client's processor time and the peer's of a stretch of work. The
// theme server counts its own time (the client may work on more than one thread);
// for another peer the client is this thread and the peer the rest of the process.
struct Span {
  explicit Span(const kel::test::ThemeServer* server = nullptr)
      : server(server), served(server ? server->CpuSeconds() : 0.0) {}
  const kel::test::ThemeServer* server;
  double served;
  Clock::time_point wall = Clock::now();
  double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  double wallSeconds = 0, client = 0, peer = 0, mainThread = 0;
  void Stop() {
    wallSeconds = Seconds(wall);
    mainThread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    const double all = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    if (server) {
      peer = server->CpuSeconds() - served;
      client = all - peer;
    } else {
      client = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread;
      peer = all - client;
    }
  }
};

// With SYNC_BENCH_MARKS set, the monotonic clock at the ends of each direction (the
// stretch to give a profile recorded with "perf record -k CLOCK_MONOTONIC").
void Mark(const char* what) {
  if (!std::getenv("SYNC_BENCH_MARKS")) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::printf("%s %ld.%09ld\n", what, static_cast<long>(t.tv_sec), t.tv_nsec);
}

class Counter : public ISyncNotify {
 public:
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    const long code = info.GetCode();
    if (code == syncShowSentEnt || code == syncShowRecdEnt || code == syncShowSentDoc || code == syncShowRecdDoc)
      ++moved;
    if (code == syncShowError) {
      ++errors;
      std::fprintf(stderr, "sync error %ld: %s\n", info.GetValue(), info.GetText().ToUtf8().c_str());
    }
    return syncContinue;
  }
  long moved = 0, errors = 0;
};

struct Client {
  MManagerEx man;
  long theme = 0;
  std::string data;
  Client(const std::string& folder, const std::string& server, const char16_t* login, const char16_t* password) {
    std::filesystem::create_directories(folder + "/data");
    const std::string path = folder + "/Kelmir.mdb";
    MManager::CreateKelmirMdb(CString::FromUtf8(path));
    man.Open(CString::FromUtf8(path).GetString());
    MThemeEx t(&man);
    t.SetName(u"bench");
    t.SetTitle(u"Bench");
    t.SetServer(CString::FromUtf8(server));
    t.SetLoginPass(login, password);
    t.SetDataDir(CString::FromUtf8(folder + "/data"));
    t.SetType(stGlobal);
    t.Update();
    theme = man.GetCurrentThemeID();
    data = folder + "/data";
    std::filesystem::create_directories(kel::ToPosixPath(t.GetThemeSysDir()));
  }
  void Share(MArticleEx& a) {
    a.ArtShareState = shrPublished;
    a.Update2(autNoAutoSharing);
    a.GrantPermission(ROLE_EVERYONE, static_cast<VyxPermissionType>(prmRead | prmWrite));
    a.SetShareType();
    a.Update();
  }
  bool SyncUntilQuiet() {
    for (int i = 0; i < 20; ++i) {
      Counter counter;
      MSyncSession session(&man);
      session.SetNotify(&counter);
      session.BeginOperation();
      if (!session.SyncThemeLoop(-1) || counter.errors) return false;
      if (counter.moved == 0) return true;
    }
    return false;
  }
};

// Seconds to copy the bytes from one loopback socket to another.
double LoopbackCopy(size_t bytes) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const auto start = Clock::now();
  std::thread reader([&] {
    const int in = accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    size_t got = 0;
    while (got < bytes) {
      const ssize_t n = read(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(in);
  });
  const int out = socket(AF_INET, SOCK_STREAM, 0);
  connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::vector<char> block(1 << 16, 'x');
  for (size_t sent = 0; sent < bytes;) {
    const ssize_t n = write(out, block.data(), std::min(block.size(), bytes - sent));
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(out);
  reader.join();
  close(listener);
  return Seconds(start);
}

// The curl loop's peer: one keep-alive connection at a time; "POST /n" is read whole
// and answered with the n-th answer it was given.
class PlainHttpServer {
 public:
  explicit PlainHttpServer(const std::vector<std::string>* answers) : m_answers(answers) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 4);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~PlainHttpServer() {
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    for (;;) {
      const int c = accept(m_listener, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buffer[1 << 16];
      for (;;) {
        size_t end = in.find("\r\n\r\n");
        while (end == std::string::npos) {
          const ssize_t n = read(c, buffer, sizeof buffer);
          if (n <= 0) break;
          in.append(buffer, static_cast<size_t>(n));
          end = in.find("\r\n\r\n");
        }
        if (end == std::string::npos) break;
        const std::string head = in.substr(0, end);
        size_t length = 0;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        while (in.size() < end + 4 + length) {
          const ssize_t n = read(c, buffer, sizeof buffer);
          if (n <= 0) break;
          in.append(buffer, static_cast<size_t>(n));
        }
        in.erase(0, end + 4 + length);
        const std::string* body = nullptr;
        if (head.rfind("POST /", 0) == 0) {
          const size_t n = std::strtoul(head.c_str() + 6, nullptr, 10);
          if (n < m_answers->size()) body = &(*m_answers)[n];
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body ? body->size() : 0) +
                                  "\r\n\r\n" + (body ? *body : std::string());
        if (write(c, reply.data(), reply.size()) < 0) break;
      }
      close(c);
    }
  }
  const std::vector<std::string>* m_answers;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_thread;
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The bodies POSTed in one keep-alive libcurl session, each answer read whole.
void CurlLoop(int port, const std::vector<std::string>& bodies) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(i);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodies[i].data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodies[i].size()));
    if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "curl loop failed at %zu\n", i);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

// The items the server received in a stretch of requests: the Modify elements and
// the document chunks, and how many of them it had received already in that stretch
// (the same entity type and sender's id, the same document and chunk number).
struct Received {
  size_t modifies = 0, chunks = 0, twice = 0;
};

std::string ElementText(const std::string& body, size_t from, size_t to, const char* name) {
  const std::string open = std::string("<") + name + ">";
  const size_t at = body.find(open, from);
  if (at == std::string::npos || at >= to) return {};
  const size_t start = at + open.size();
  const size_t end = body.find('<', start);
  return end == std::string::npos || end > to ? std::string() : body.substr(start, end - start);
}

Received ItemsReceived(const std::vector<kel::test::ThemeServerRequest>& requests, size_t from, size_t to) {
  Received out;
  std::map<std::string, int> seen;
  for (size_t r = from; r < to && r < requests.size(); ++r) {
    const std::string& body = requests[r].body;
    for (const char* element : {"Modify", "Chunk"}) {
      const std::string open = std::string("<") + element + ">", close = std::string("</") + element + ">";
      for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
        const size_t end = std::min(body.find(close, at), body.size());
        const bool chunk = element[0] == 'C';
        const std::string key = chunk ? "chunk " + ElementText(body, at, end, "ID") + "/" +
                                            ElementText(body, at, end, "ChunkNum")
                                      : ElementText(body, at, end, "EntityType") + "/" +
                                            ElementText(body, at, end, "ID");
        ++(chunk ? out.chunks : out.modifies);
        if (++seen[key] == 2) ++out.twice;
      }
    }
  }
  return out;
}

// The shared articles (the tasks and documents the bench made) by GUID (ids differ).
std::map<std::string, std::string> Contents(MManager& man) {
  std::map<std::string, std::string> out;
  MRecord rec(man.GetDatabase());
  CString sql;
  sql.Format(u"SELECT GUID, ArtTitle, ArtText, ArtType FROM ModInfo INNER JOIN Article ON ModEntID=ArtID WHERE "
             u"ModType=1 AND ModEntType=1 AND ArtType IN (%d, %d)",
             static_cast<int>(artTask), static_cast<int>(artDocument));
  if (rec.ExecQuery(sql)) {
    do out[rec.GetGUIDString(u"GUID").ToUtf8()] = rec.GetString(u"ArtTitle").ToUtf8() + "|" +
                                                   rec.GetString(u"ArtText").ToUtf8() + "|" +
                                                   std::to_string(rec.GetLong(u"ArtType"));
    while (rec.MoveNext());
  }
  return out;
}

// The document files of a folder by name and content.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file() || e.path().extension() != ".bin") continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}


// What the message format asks of every document byte, on one thread and nothing else:
// the file's digest and its chunks' digests, base64 and gzip at the request's level
// (up); gunzip, base64 decoding and both digests again (down). The floor a client on
// one core cannot go under, set beside the curl loop, which does none of it.
struct FormatWork {
  double digests = 0, base64 = 0, gzip = 0, gunzip = 0, decode = 0;
};

FormatWork MeasureFormatWork(int documents) {
  FormatWork w;
  std::string bytes(kDocumentBytes, '\0');
  unsigned char digest[16];
  for (int d = 0; d < documents; ++d) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(d) * 7) & 0xFF);
    auto t = Clock::now();
    md5(bytes.data(), bytes.size(), digest);
    for (size_t at = 0; at < bytes.size(); at += CMD5::kChunkSize)
      md5(bytes.data() + at, std::min<size_t>(CMD5::kChunkSize, bytes.size() - at), digest);
    w.digests += Seconds(t);
    t = Clock::now();
    const std::string text = Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
    w.base64 += Seconds(t);
    t = Clock::now();
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    w.gzip += Seconds(t);
    t = Clock::now();
    std::string unpacked(text.size(), '\0');
    z_stream u{};
    inflateInit2(&u, MAX_WBITS + 16);
    u.next_in = reinterpret_cast<Bytef*>(packed.data());
    u.avail_in = static_cast<uInt>(packed.size());
    u.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    u.avail_out = static_cast<uInt>(unpacked.size());
    inflate(&u, Z_FINISH);
    inflateEnd(&u);
    w.gunzip += Seconds(t);
    t = Clock::now();
    std::string back(bytes.size() + 4, '\0');
    Base64Decode(unpacked.c_str(), reinterpret_cast<BYTE*>(back.data()), static_cast<int>(back.size()));
    w.decode += Seconds(t);
  }
  return w;
}

// --- The same database work in plain SQLite ------------------------------------------
// What the client does to its database for each entity (articles and permissions),
// done with statements prepared once on a file with the same tables and indexes (the
// client's schema, SQLite's NOCASE for the Jet collation), in WAL mode with
// synchronous=NORMAL: up, the selection, each row read by its key, the marks on their
// way and the marks sent in a transaction each per request of 64 rows; down, for
// each entity of a reply (64 in one transaction) the look-up by sync id and by key,
// the row added, its change record looked up and added.

void Sqlite(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

struct Stmt {
  Stmt(sqlite3* db, const std::string& sql) : db(db) { Sqlite(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db); }
  ~Stmt() { sqlite3_finalize(s); }
  bool Step() {
    const int rc = sqlite3_step(s);
    Sqlite(rc, db);
    return rc == SQLITE_ROW;
  }
  void Done() { sqlite3_reset(s); }
  sqlite3* db;
  sqlite3_stmt* s = nullptr;
};

const char* const kPlainTables[] = {"Article", "Permission", "ModInfo"};

// A plain file with the tables of the client's database at path, empty.
sqlite3* PlainCopyOfSchema(const std::string& source, const std::string& path) {
  sqlite3 *from = nullptr, *db = nullptr;
  Sqlite(sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), from);
  Sqlite(sqlite3_open(path.c_str(), &db), db);
  Sqlite(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db);
  Stmt schema(from, "SELECT sql FROM sqlite_master WHERE tbl_name IN ('Article', 'Permission', 'ModInfo') AND type IN "
                    "('table', 'index') AND sql NOT NULL ORDER BY type DESC");
  while (schema.Step()) {
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(schema.s, 0));
    for (size_t at; (at = sql.find("JETNOCASE")) != std::string::npos;) sql.replace(at, 9, "NOCASE");
    Sqlite(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
  }
  schema.Done();
  sqlite3_finalize(schema.s);
  schema.s = nullptr;
  sqlite3_close(from);
  return db;
}

// The rows of a table of the client's database, each as its column values.
using PlainRow = std::vector<sqlite3_value*>;
std::vector<PlainRow> PlainRows(const std::string& source, const char* table) {
  sqlite3* from = nullptr;
  Sqlite(sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), from);
  std::vector<PlainRow> rows;
  {
    Stmt all(from, std::string("SELECT * FROM ") + table + " ORDER BY 1");
    while (all.Step()) {
      PlainRow row;
      for (int c = 0; c < sqlite3_column_count(all.s); ++c) row.push_back(sqlite3_value_dup(sqlite3_column_value(all.s, c)));
      rows.push_back(std::move(row));
    }
  }
  sqlite3_close(from);
  return rows;
}

void FreeRows(std::vector<PlainRow>& rows) {
  for (PlainRow& row : rows)
    for (sqlite3_value* v : row) sqlite3_value_free(v);
  rows.clear();
}

// "INSERT INTO table VALUES (?, ...)" with n markers.
std::string InsertSql(const char* table, size_t n) {
  std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
  for (size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
  return sql + ")";
}

// Column positions by name in a table of db.
std::map<std::string, int> ColumnsOf(sqlite3* db, const char* table) {
  std::map<std::string, int> out;
  Stmt info(db, std::string("SELECT name, cid FROM pragma_table_info('") + table + "')");
  while (info.Step()) out[reinterpret_cast<const char*>(sqlite3_column_text(info.s, 0))] = sqlite3_column_int(info.s, 1);
  return out;
}

// The statistics made as the client's connection makes them: each time the rows it
// changed have doubled (the tables grow from empty as a theme is received, and the
// look-ups need them to choose their index).
void OptimizeAsTheClient(sqlite3* db, long long* next) {
  const long long changes = sqlite3_total_changes64(db);
  if (changes < *next) return;
  *next = changes * 2;
  Sqlite(sqlite3_exec(db, "PRAGMA analysis_limit=400; PRAGMA optimize", nullptr, nullptr, nullptr), db);
}

// Processor and clock seconds of the up work on a plain file holding the rows of the
// client's database at source before its upload.
double PlainUp(const std::string& source, const std::string& path, double* wall, size_t* rows) {
  sqlite3* db = PlainCopyOfSchema(source, path);
  for (const char* table : kPlainTables) {
    std::vector<PlainRow> rows = PlainRows(source, table);
    if (!rows.empty()) {
      Sqlite(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      Stmt insert(db, InsertSql(table, rows[0].size()));
      for (const PlainRow& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(insert.s, static_cast<int>(c + 1), row[c]);
        insert.Step();
        insert.Done();
      }
      Sqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    FreeRows(rows);
  }
  const auto start = Clock::now();
  const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  {
    struct Dirty {
      long modId, entId, entType;
      double update;
    };
    std::vector<Dirty> dirty;
    Stmt select(db, "SELECT ModID, ModEntID, ModEntType, ModUpdate FROM ModInfo WHERE ModType=1 AND ModDirty<>0 AND "
                    "ModEntType IN (1, 7) ORDER BY ModID");
    while (select.Step())
      dirty.push_back(Dirty{sqlite3_column_int(select.s, 0), sqlite3_column_int(select.s, 1),
                            sqlite3_column_int(select.s, 2), sqlite3_column_double(select.s, 3)});
    select.Done();
    Stmt article(db, "SELECT * FROM Article WHERE ArtID=?"), permission(db, "SELECT * FROM Permission WHERE PermID=?");
    Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
    Stmt onItsWay(db, "UPDATE ModInfo SET ModUpdate=? WHERE ModID=? AND ModUpdate=?");
    Stmt now(db, "SELECT ModUpdate, ModDirty FROM ModInfo WHERE ModID=?");
    Stmt sent(db, "UPDATE ModInfo SET ModSync=julianday('now'), ModDirty=0, ModUpdate=? WHERE ModID=?");
    size_t bytes = 0;
    for (size_t first = 0; first < dirty.size(); first += 64) {
      const size_t end = std::min(dirty.size(), first + 64);
      for (size_t i = first; i < end; ++i) {
        Stmt& read = dirty[i].entType == 1 ? article : permission;
        sqlite3_bind_int(read.s, 1, static_cast<int>(dirty[i].entId));
        if (read.Step())
          for (int c = 0; c < sqlite3_column_count(read.s); ++c) {
            const unsigned char* text = sqlite3_column_text(read.s, c);
            bytes += text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
          }
        read.Done();
      }
      begin.Step();
      begin.Done();
      for (size_t i = first; i < end; ++i) {
        sqlite3_bind_double(onItsWay.s, 1, dirty[i].update + 1e-7);
        sqlite3_bind_int(onItsWay.s, 2, static_cast<int>(dirty[i].modId));
        sqlite3_bind_double(onItsWay.s, 3, dirty[i].update);
        onItsWay.Step();
        onItsWay.Done();
      }
      commit.Step();
      commit.Done();
      begin.Step();
      begin.Done();
      for (size_t i = first; i < end; ++i) {
        sqlite3_bind_int(now.s, 1, static_cast<int>(dirty[i].modId));
        now.Step();
        now.Done();
        sqlite3_bind_double(sent.s, 1, dirty[i].update);
        sqlite3_bind_int(sent.s, 2, static_cast<int>(dirty[i].modId));
        sent.Step();
        sent.Done();
      }
      commit.Step();
      commit.Done();
    }
    volatile size_t keep = bytes;
    (void)keep;
    *rows = dirty.size();
  }
  *wall = Seconds(start);
  const double seconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  sqlite3_close(db);
  return seconds;
}

// Processor and clock seconds of the down work: the articles and permissions of the
// client's database at source (after its upload) added to an empty plain file.
double PlainDown(const std::string& source, const std::string& path, double* wall, size_t* rows) {
  sqlite3* db = PlainCopyOfSchema(source, path);
  std::vector<PlainRow> articles = PlainRows(source, "Article"), permissions = PlainRows(source, "Permission"),
                        records = PlainRows(source, "ModInfo");
  const std::map<std::string, int> modCols = ColumnsOf(db, "ModInfo"), permCols = ColumnsOf(db, "Permission");
  // The change record of each entity, by type and id.
  std::map<std::pair<long, long>, const PlainRow*> recordOf;
  for (const PlainRow& r : records)
    if (sqlite3_value_int(r[modCols.at("ModType")]) == 1)
      recordOf[{sqlite3_value_int(r[modCols.at("ModEntType")]), sqlite3_value_int(r[modCols.at("ModEntID")])}] = &r;
  struct Item {
    long type;
    const PlainRow* row;
  };
  std::vector<Item> items;
  for (const PlainRow& a : articles) items.push_back(Item{1, &a});
  for (const PlainRow& p : permissions) items.push_back(Item{7, &p});
  *rows = items.size();
  const auto start = Clock::now();
  const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  {
    Stmt bySyncId(db, "SELECT ModEntID FROM ModInfo WHERE ModThemeID=? AND ModSyncID=? AND ModType=1 AND ModEntType=?");
    Stmt article(db, "SELECT * FROM Article WHERE ArtID=?"), permission(db, "SELECT * FROM Permission WHERE PermID=?");
    Stmt addArticle(db, InsertSql("Article", articles.empty() ? 1 : articles[0].size()));
    Stmt addPermission(db, InsertSql("Permission", permissions.empty() ? 1 : permissions[0].size()));
    Stmt record(db, "SELECT * FROM ModInfo WHERE ModEntID=? AND ModEntType=? AND ModType=1");
    Stmt addRecord(db, InsertSql("ModInfo", records.empty() ? 1 : records[0].size()));
    Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
    std::map<long, long> articleIds;  // the source's ids to the new ones
    long long nextOptimize = 100;
    for (size_t first = 0; first < items.size(); first += 64) {
      begin.Step();
      begin.Done();
      for (size_t i = first; i < std::min(items.size(), first + 64); ++i) {
        const Item& item = items[i];
        const long id = sqlite3_value_int((*item.row)[0]);
        sqlite3_bind_int(bySyncId.s, 1, 1);
        sqlite3_bind_int(bySyncId.s, 2, static_cast<int>(id));
        sqlite3_bind_int(bySyncId.s, 3, static_cast<int>(item.type));
        bySyncId.Step();
        bySyncId.Done();
        Stmt& read = item.type == 1 ? article : permission;
        sqlite3_bind_int(read.s, 1, static_cast<int>(id));
        read.Step();
        read.Done();
        Stmt& add = item.type == 1 ? addArticle : addPermission;
        sqlite3_bind_null(add.s, 1);  // a new key
        for (size_t c = 1; c < item.row->size(); ++c) {
          if (item.type == 7 && static_cast<int>(c) == permCols.at("ArtID"))
            sqlite3_bind_int(add.s, static_cast<int>(c + 1),
                             static_cast<int>(articleIds[sqlite3_value_int((*item.row)[c])]));
          else
            sqlite3_bind_value(add.s, static_cast<int>(c + 1), (*item.row)[c]);
        }
        add.Step();
        add.Done();
        const long newId = static_cast<long>(sqlite3_last_insert_rowid(db));
        if (item.type == 1) articleIds[id] = newId;
        sqlite3_bind_int(record.s, 1, static_cast<int>(newId));
        sqlite3_bind_int(record.s, 2, static_cast<int>(item.type));
        record.Step();
        record.Done();
        const auto source = recordOf.find({item.type, id});
        if (source != recordOf.end()) {
          const PlainRow& r = *source->second;
          sqlite3_bind_null(addRecord.s, 1);
          for (size_t c = 1; c < r.size(); ++c) {
            if (static_cast<int>(c) == modCols.at("ModEntID"))
              sqlite3_bind_int(addRecord.s, static_cast<int>(c + 1), static_cast<int>(newId));
            else
              sqlite3_bind_value(addRecord.s, static_cast<int>(c + 1), r[c]);
          }
          addRecord.Step();
          addRecord.Done();
        }
      }
      commit.Step();
      commit.Done();
      OptimizeAsTheClient(db, &nextOptimize);
    }
  }
  *wall = Seconds(start);
  const double seconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  FreeRows(articles);
  FreeRows(permissions);
  FreeRows(records);
  sqlite3_close(db);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kArticles = std::atoi(argv[1]);
  if (argc > 2) kDocuments = std::atoi(argv[2]);
  char root[] = "/tmp/sync-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KELMIR_ROOT", root, 1);
  setenv("HOME", root, 1);
  WriteAppLong(u"Options", u"UseSSL", 0);
  if (const char* level = std::getenv("SYNC_BENCH_COMPRESSION")) WriteAppLong(u"Options", u"SyncCompression", std::atoi(level));
  kel::test::ThemeServer peer;
  peer.AddAccount("jane@example.com", "secret", "Jane");
  peer.AddAccount("max@example.com", "other", "Max");

  Client a(std::string(root) + "/a", peer.HostPort(), u"jane@example.com", u"secret");
  std::printf("making %d articles and %d documents of %zu bytes\n", kArticles, kDocuments, kDocumentBytes);
  for (int i = 0; i < kArticles; ++i) {
    MArticleEx article(&a.man);
    article.ArtType = artTask;
    CString title;
    title.Format(u"Article %d", i);
    article.SetTitleUser(title);
    article.SetTextUser(u"Some text that travels with the article, as tasks usually carry.");
    a.Share(article);
  }
  std::string bytes(kDocumentBytes, '\0');
  for (int d = 0; d < kDocuments; ++d) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(d) * 7) & 0xFF);
    const std::string path = a.data + "/doc" + std::to_string(d) + ".bin";
    std::ofstream(path, std::ios::binary) << bytes;
    MArticleEx doc(&a.man);
    doc.ArtType = artDocument;
    doc.SetTitleUser(CString::FromUtf8("doc" + std::to_string(d) + ".bin"));
    doc.SetLinkUser(CString::FromUtf8(path));
    a.Share(doc);
  }

  // The plain peer's up work, on the rows of the first client as they are now.
  double plainUpWall = 0;
  size_t plainUpRows = 0, plainDownRows = 0;
  const double plainUp =
      PlainUp(std::string(root) + "/a/Kelmir.mdb", std::string(root) + "/plain-up.db", &plainUpWall, &plainUpRows);

  const size_t before = peer.RequestCount();
  Span upSpan(&peer);
  Mark("upload from");
  {
    MSyncSession session(&a.man);
    session.BeginOperation();
    session.CreateServerGroup();
    session.SetInitialSync(true);
    if (!session.SyncThemeLoop(-1)) return 2;
  }
  if (!a.SyncUntilQuiet()) return 3;
  upSpan.Stop();
  Mark("upload to");
  // The requests of a stretch (copied from the server only from where it begins) and
  // the server's answers to them, as sent: the bodies move out of the copy.
  auto exchanges = [&](std::vector<kel::test::ThemeServerRequest>& requests, std::vector<std::string>* bodies,
                       std::vector<std::string>* answers) {
    for (kel::test::ThemeServerRequest& request : requests) {
      answers->push_back(peer.SentReply(request.ordinal));
      bodies->push_back(std::move(request.body));
    }
  };
  std::vector<std::string> upBodies, upAnswers, downBodies, downAnswers;
  size_t afterUp = 0;
  Received up;
  {
    auto requests = peer.Requests(before);
    afterUp = before + requests.size();
    up = ItemsReceived(requests, 0, requests.size());
    exchanges(requests, &upBodies, &upAnswers);
  }

  peer.AddGroup("bench", "Bench", {"max@example.com"});
  Client b(std::string(root) + "/b", peer.HostPort(), u"max@example.com", u"other");
  b.man.PutThemeSetting(8, 1L);
  Span downSpan(&peer);
  Mark("download from");
  {
    MSyncSession session(&b.man);
    session.BeginOperation();
    session.PrepareJoinedTheme();
    if (!session.SyncThemeLoop(-1)) return 4;
  }
  if (!b.SyncUntilQuiet()) return 5;
  downSpan.Stop();
  Mark("download to");
  Received down;
  {
    auto requests = peer.Requests(afterUp);
    down = ItemsReceived(requests, 0, requests.size());
    exchanges(requests, &downBodies, &downAnswers);
  }

  double plainDownWall = 0;
  const double plainDown =
      PlainDown(std::string(root) + "/a/Kelmir.mdb", std::string(root) + "/plain-down.db", &plainDownWall, &plainDownRows);

  // The peer: the same request bodies POSTed, each answered with the server's own
  // answer, by a keep-alive libcurl loop against a small local HTTP server.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto bytesOf = [](const std::vector<std::string>& texts) {
    size_t n = 0;
    for (const std::string& t : texts) n += t.size();
    return n;
  };
  const size_t upBytes = bytesOf(upBodies) + bytesOf(upAnswers);
  const size_t downBytes = bytesOf(downBodies) + bytesOf(downAnswers);
  Span curlUp, curlDown;
  {
    PlainHttpServer server(&upAnswers);
    curlUp = Span();
    CurlLoop(server.Port(), upBodies);
    curlUp.Stop();
  }
  {
    PlainHttpServer server(&downAnswers);
    curlDown = Span();
    CurlLoop(server.Port(), downBodies);
    curlDown.Stop();
  }
  curl_global_cleanup();
  const double copy = LoopbackCopy(upBytes + downBytes);
  const FormatWork format = MeasureFormatWork(kDocuments);

  const double mb = static_cast<double>(kDocuments) * static_cast<double>(kDocumentBytes) / (1024.0 * 1024.0);
  const double upMb = static_cast<double>(upBytes) / 1048576.0, downMb = static_cast<double>(downBytes) / 1048576.0;
  auto line = [&](const char* what, const Span& s) {
    // Articles per second by the wall a user waits; the processor times beside it tell
    // whose work the wall was (the test server's threads are part of the wall here).
    std::printf("%-9s wall %6.2f s (%5.0f articles/s); processor: client %6.2f s (its main thread %6.2f s), the test "
                "server %6.2f s (%.0f%% of the wall); wall less the server's time %6.2f s\n",
                what, s.wallSeconds, kArticles / s.wallSeconds, s.client, s.mainThread, s.peer,
                100.0 * s.peer / s.wallSeconds, s.wallSeconds - s.peer);
  };
  line("upload:", upSpan);
  line("download:", downSpan);
  std::printf("curl loop over the same requests and answers: up %.1f MB in %zu requests %.2f s (client %.2f s), "
              "down %.1f MB in %zu requests %.2f s (client %.2f s)\n",
              upMb, upBodies.size(), curlUp.wallSeconds, curlUp.client, downMb, downBodies.size(), curlDown.wallSeconds,
              curlDown.client);
  std::printf("the same bytes: up %.1f MB/s against the curl loop's %.1f MB/s (%.0f%%), down %.1f MB/s against %.1f "
              "MB/s (%.0f%%); %.0f MB of it documents\n",
              upMb / upSpan.wallSeconds, upMb / curlUp.wallSeconds, 100.0 * curlUp.wallSeconds / upSpan.wallSeconds,
              downMb / downSpan.wallSeconds, downMb / curlDown.wallSeconds,
              100.0 * curlDown.wallSeconds / downSpan.wallSeconds, mb);
  std::printf("ratios against the curl loop (wall): up %.1f, down %.1f; loopback copy of the same bytes %.3f s\n",
              upSpan.wallSeconds / curlUp.wallSeconds, downSpan.wallSeconds / curlDown.wallSeconds, copy);
  std::printf("the client's side (wall less the peer's time) against the curl loop: up %.0f%%, down %.0f%%\n",
              100.0 * curlUp.wallSeconds / (upSpan.wallSeconds - upSpan.peer),
              100.0 * curlDown.wallSeconds / (downSpan.wallSeconds - downSpan.peer));
  std::printf("the format's own work on the documents, one thread: digests %.2f s, base64 %.2f s, gzip %.2f s "
              "(up %.2f s, %.0f%% of the curl loop's time); gunzip %.2f s, base64 %.2f s, digests %.2f s (down %.2f s)\n",
              format.digests, format.base64, format.gzip, format.digests + format.base64 + format.gzip,
              100.0 * (format.digests + format.base64 + format.gzip) / curlUp.wallSeconds, format.gunzip, format.decode,
              format.digests, format.gunzip + format.decode + format.digests);
  std::printf("the same database work in plain SQLite (articles and permissions): up %zu rows %.2f s (processor %.2f s, "
              "%.0f%% of the client's), down %zu rows %.2f s (processor %.2f s, %.0f%% of the client's)\n",
              plainUpRows, plainUpWall, plainUp, 100.0 * plainUp / upSpan.client, plainDownRows, plainDownWall, plainDown,
              100.0 * plainDown / downSpan.client);
  std::printf("items the server received: up %zu (and %zu chunks), %zu of them twice; from the joining client "
              "%zu (and %zu chunks), %zu twice\n",
              up.modifies, up.chunks, up.twice, down.modifies, down.chunks, down.twice);
  const auto rowsA = Contents(a.man), rowsB = Contents(b.man);
  // The joining client keeps the theme's documents in the theme folder it made.
  const auto filesA = Files(a.data),
             filesB = Files(kel::ToPosixPath(static_cast<const MManager&>(b.man).GetCurrentTheme()->GetDataDir()));
  const bool sameRows = rowsA == rowsB, sameFiles = filesA == filesB;
  std::printf("both clients: %zu articles %s, %zu document files %s\n", rowsA.size(), sameRows ? "equal" : "DIFFER",
              filesA.size(), sameFiles ? "equal" : "DIFFER");
  if (!sameFiles)
    for (const auto& [name, bytes] : filesA)
      if (!filesB.count(name) || filesB.at(name) != bytes)
        std::printf("  %s: %zu bytes, the second client's %zd\n", name.c_str(), bytes.size(),
                    filesB.count(name) ? static_cast<ssize_t>(filesB.at(name).size()) : -1);
  std::filesystem::remove_all(root);
  return sameRows && sameFiles ? 0 : 6;
}
