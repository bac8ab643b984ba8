// A theme server for the tests: a real peer of the sync, written from the message
// formats alone. It parses requests with libxml2 and writes its replies with its own
// small writer, so it shares no code with the client's message codec.
//
// It runs in-process on 127.0.0.1 at a port the system chooses, plain or TLS (the test
// CA of NetTestSupport). HTTP: POST to "<path>" (the Init of a conversation) or
// "<path>/<session key>"; Content-Length or chunked bodies; HTTP/1.0 and 1.1 with
// keep-alive; replies 200 "text/xml", plain or gzip. Bodies starting with 1f 8b are
// gunzipped. It also answers requests in the absolute form a proxy receives, so it can
// stand as the proxy of a test as well as the server behind it.
//
// What it speaks: accounts (login -> MD5 of the password), the challenge handshake
// and the Auth digest of every later request (base64 of MD5 over the login's first
// min(length, 496) bytes, the 16-byte password digest, the challenge up to its first
// zero byte and the decimal MsgId), MsgId counting from 1, compression once announced,
// and the commands Nop, Terminate, Unconnected, CreateGroup, Invite, GetKey, SyncSetup
// (members only), the deletions of Data 10007, the Modify elements of Data 10004,
// GetData with acknowledgements, Map and QuickSetup's EntityOrder, and Search (a
// request of its own, without Init).
//
// Entities: per group a store {type, server id, GUID, stamp in server role ids,
// columns by name, deleted, version}; per client (login and ThemeInstance) an id map
// per type and the version delivered of every entity. A client's Modify finds its
// entity by the mapped id, else by GUID, else makes a new one; id columns are
// translated through the map (an unmapped one is an item error). GetData sends what
// the client has not got, in batches of at most N items per Data (roles, group roles,
// categories, articles, documents, relations, assignments, permissions, change
// records), entities whose references the client cannot know yet waiting; a new
// entity goes with TmpID (before GUID), a known one with the client's ID. What was
// sent counts as delivered only when the same session acknowledges it or asks again.
// Every request is logged; faults can be injected by request ordinal or command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kel::test {

class LoopbackServer;
// Everything the server knows (accounts, groups, sessions), as Snapshot saw it.
struct ThemeServerState;

// One request as the peer received it.
struct ThemeServerRequest {
  int ordinal = 0;     // 1, 2, ... over the peer's life
  int connection = 0;  // 1, 2, ... in the order connections were accepted
  std::string version;  // "HTTP/1.0" or "HTTP/1.1"
  std::string path;
  // The request came through a proxy: its target was absolute ("http://host:port/..."),
  // kept here; path holds its path part.
  std::string proxiedTarget;
  std::vector<std::pair<std::string, std::string>> headers;
  bool compressed = false;  // the body came gzipped
  std::string body;         // decoded
  std::string command;      // "Init", or the first command element after the header
  std::string Header(const std::string& name) const;
};

// One SyncSetup as the peer received it (texts as sent; "" for an element left out).
struct ThemeServerSetup {
  std::string login, group, lastSync, nextSync, role, themeInstance, dbInstance, sendHistory, fullSync;
};

// One Delete of a Data 10007 as the peer received it.
struct ThemeServerDeletion {
  std::string group;
  long entityType = 0;
  long id = 0;
  std::string lastMod;
  long modifier = 0;
  int request = 0;  // the ordinal of the request that carried it
};

// One entity of a group's store, as a test reads or seeds it. Column texts stand as
// they travel (memos in base64); ids in columns are server ids.
struct ThemeServerEntity {
  long type = 0;
  long id = 0;  // the server's id
  std::string guid;  // base64 of the 16 bytes
  long creator = 0, modifier = 0;  // server role ids
  std::string created, lastMod;
  std::map<std::string, std::string> columns;
  bool deleted = false;
  long version = 0;
  std::string Column(const std::string& name) const {
    auto it = columns.find(name);
    return it == columns.end() ? std::string() : it->second;
  }
};

enum class ThemeServerFault {
  DropBeforeRead,  // the connection closes once the request head is in
  DropAfterRead,   // the connection closes once the whole request is in
  DropAfterApply,  // the request is handled (its changes kept), then the connection closes unanswered
  TruncateReply,   // the reply's first `value` bytes only, then the connection closes
  HttpStatus500,   // status 500 with an HTML page
  EmptyBody,       // status 200 with an empty body
  Delay,           // the reply is held back `value` milliseconds
  SlowReply,       // the reply goes out in chunks of 64 KB, `value` milliseconds apart
  Garbage,         // status 200 with bytes that are no XML
  MissingSessionKey,  // the reply's SVMessage lacks SessionKey
  StatusFatal,     // the reply is Status code 2 with ErrNo `value`
  Proxy407,        // status 407 (proxy authentication required)
  ConcurrentChange,  // before the request is handled, another member's version of the
                     // document whose server id is `value` reaches the server
  ReplayReply,       // the request is handled, but the reply sent is the one of request
                     // `value` again, as an attacker or a broken cache would send it
  RepeatLastReply,   // the request is handled, but the reply sent is the one of the
                     // request before it again (a proxy that answers twice)
  WrongKindReply,    // the request is handled, but the reply sent is of another kind, with
                     // the session's key: a send round's (a Status) for a request that
                     // fetches (GetData), a fetch's (a Data of a new command) for any other
};

struct ThemeServerFaultRule {
  ThemeServerFault kind;
  int ordinal = 0;      // the request ordinal it hits; 0: any
  std::string command;  // the command it hits ("Init", "Nop", ...); "": any
  int value = 0;
  bool once = true;     // removed after it hit
};

class ThemeServer {
 public:
  // tls: HTTPS with the test CA's certificate for 127.0.0.1; certFile/keyFile choose
  // another certificate (a self-signed one, one for another name).
  explicit ThemeServer(bool tls = false, const std::string& certFile = "", const std::string& keyFile = "");
  ~ThemeServer();
  ThemeServer(const ThemeServer&) = delete;
  ThemeServer& operator=(const ThemeServer&) = delete;

  int Port() const;
  // "127.0.0.1:<port>" and "http(s)://127.0.0.1:<port>".
  std::string HostPort() const;
  std::string Url() const;

  void AddAccount(const std::string& login, const std::string& password, const std::string& realName = "");
  bool HasAccount(const std::string& login) const;
  // The MD5 of the password of an account ("" when none).
  std::string AccountDigest(const std::string& login) const;
  // A group with its title and members (logins).
  void AddGroup(const std::string& name, const std::string& title, const std::vector<std::string>& members);
  bool HasGroup(const std::string& name) const;
  std::vector<std::string> GroupMembers(const std::string& name) const;
  std::vector<std::string> GroupInvited(const std::string& name) const;
  // The group's title ("" when there is no such group).
  std::string GroupTitle(const std::string& name) const;
  // The group's flags as the creator sent them (-1 when unknown).
  long GroupFlags(const std::string& name) const;
  // The online key handed out for a group and login.
  static std::string OnlineKeyFor(const std::string& group, const std::string& login);

  // The documents (article ids) the next SyncSetup replies of the group order.
  void SetDocOrders(const std::string& group, const std::vector<long>& ids);
  std::vector<ThemeServerSetup> Setups() const;
  std::vector<ThemeServerDeletion> Deletions() const;

  // The group's entities (deleted ones too), by type and id.
  std::vector<ThemeServerEntity> Entities(const std::string& group) const;
  // Stores an entity as another member would have sent it (id 0: a new one, whose
  // id is returned); its version rises so every client receives it.
  long PutEntity(const std::string& group, ThemeServerEntity entity);
  void DeleteEntity(const std::string& group, long type, long id);
  // The id a client (login, theme instance) knows an entity by (0: none yet).
  long ClientId(const std::string& group, const std::string& login, long type, long serverId) const;
  // A busy period of a member (texts as they travel: ISO dates).
  void AddBusy(const std::string& login, const std::string& from, const std::string& until, const std::string& title);
  // A member's busy periods as published ({from, until, title, item GUID}, texts as
  // they travel) and working time ("WorkFrom", "WorkUntil", "WorkDays").
  std::vector<std::vector<std::string>> BusyOf(const std::string& login) const;
  std::map<std::string, std::string> WorkTimeOf(const std::string& login) const;
  // A member's working time as if published ("WorkFrom", "WorkUntil", "WorkDays"); the
  // busy plans the server answers carry it.
  void SetWorkTime(const std::string& login, const std::map<std::string, std::string>& parts);
  // The login holding an article's master location ("" when the server holds it).
  std::string MasterOf(const std::string& group, long articleId) const;
  // At most n items per Data (default 64); at most m Data per reply (default 1).
  void SetBatch(int n, int m);
  // Chunks received from clients (uploads), and whether the chunks the peer sends
  // carry one wrong byte (a corrupt transfer).
  int ChunksReceived() const;
  // The processor time the server spent on requests so far (all its threads).
  double CpuSeconds() const;
  // Search elements answered (searches come without a session: a Search names its
  // group and theme instance, and only an instance a member registered is searched).
  int Searches() const;
  void SetCorruptChunks(bool on);
  // Modify and Delete elements naming these client ids are refused as items (ErrNo 150).
  void RefuseItems(const std::set<long>& clientIds);
  // The Modify elements of Data 10004 the group received, in order ("type/id").
  std::vector<std::string> ReceivedModifies() const;

  // Replies gzipped (true) or plain (false, the default).
  void SetGzipReplies(bool on);
  // The challenge holds a zero byte at position 5.
  void SetChallengeWithZero(bool on);
  // The Init reply carries ServerVersion (default true).
  void SetSendServerVersion(bool on);
  // LastSync mode: a SyncSetup selects what the client gets by the LastSync it sends
  // (changes since then, on the server's clock), not by what was delivered to it.
  void SetLastSyncMode(bool on);
  void AddFault(const ThemeServerFaultRule& rule);

  // All state, to be put back later (a test can rerun a step from the same start).
  std::shared_ptr<const ThemeServerState> Snapshot() const;
  void Restore(const std::shared_ptr<const ThemeServerState>& state);

  std::vector<ThemeServerRequest> Requests() const;
  // The requests from the one of index `from` on (none when there are no more).
  std::vector<ThemeServerRequest> Requests(size_t from) const;
  size_t RequestCount() const;
  // Whether a fault sent another reply than the one made for the request of that
  // ordinal (a repeated reply may be the same bytes), and the reply it sent.
  bool ReplyAltered(int ordinal) const;
  std::string SentReply(int ordinal) const;
  // The commands of the requests in order ("Init", "Nop", "Terminate", ...).
  std::vector<std::string> Commands() const;
  int Connections() const;
  // Authentication failures seen (a wrong Auth or MsgId).
  int AuthFailures() const;
  // Request bodies that were no well-formed XML for libxml2.
  int ParseFailures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Inflates a gzip stream of one member that ends exactly where the input ends;
// false for anything else (bad data, a second member, bytes after the end).
bool GunzipWhole(const std::string& in, std::string* out);

}  // namespace kel::test
