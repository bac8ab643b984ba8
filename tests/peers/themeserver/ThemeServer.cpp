/*
 * Answers the sync protocol over loopback HTTP and keeps the accounts, groups, entities and chunks
 * the exchange builds up, for tests to set and inspect. Serve reads requests in a loop, lets fault
 * rules drop or spoil the exchange, and passes the rest through Handle to HandleInit, HandleSearch
 * or HandleSession. Init comes first, as its challenge goes into the digest of each later message;
 * SyncSetup or QuickSetup then names the group that data commands use. Entities have server ids
 * and rising versions; a record per client translates the ids and remembers the versions
 * delivered, so HandleGetData sends what is newer. One mutex guards this state.
 */
#include "tests/peers/themeserver/ThemeServer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "tests/support/NetTestSupport.h"

namespace kel::test {

namespace {

// ---- Small helpers of the peer's own -------------------------------------------------

std::string Md5(const std::string& bytes) {
  // The result is the raw digest, zero bytes included, so it is built with an explicit length.
  // Callers that need text pass it on to ToBase64 or Hex.
  unsigned char out[16];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// A character's position is its six-bit value. FromBase64 derives its table from this string, so
// the two directions cannot drift apart.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes no line breaks and pads the last group with '='. One byte 0x4D gives v = 0x4D0000, whose
// first two six-bit parts are 19 and 16, so the text is "TQ==".
std::string ToBase64(const std::string& bytes) {
  std::string out;
  // The reserve covers the padded length, the resize just the full groups: 4 bytes reserve 8
  // characters but resize to 4. The loop fills those through the pointer, and the tail is appended
  // without a new allocation.
  out.reserve((bytes.size() + 2) / 3 * 4);
  out.resize(bytes.size() / 3 * 4);
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    // The casts matter: a plain char of 0x80 or more may be negative, and its sign bits would
    // spill over the neighbouring bytes of the group.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  // One or two bytes are left over. They sit at the top of the 24 bits as in a full group, so the
  // same shifts apply, and the characters that would carry no data become '='.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Characters outside the alphabet, such as line breaks, are skipped, and an unfinished group at
// the end gives no bytes. "TQ==" collects 19, 16 and two padded zeros into 0x4D0000; with pad at 2
// just the byte 0x4D is written.
std::string FromBase64(const std::string& text) {
  // The value of each alphabet character, -1 for the others.
  static const auto values = [] {
    std::array<signed char, 256> table;
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
  }();
  // Written in place: at most three bytes for every four characters.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  unsigned v = 0;
  int n = 0, pad = 0;
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) {
    // Four alphabet characters in a row (the body of a line) make three bytes at once.
    if (n == 0) {
      // Runs while no group is half collected, so the four characters read here form a whole
      // group. Padding, a line break or a short rest leaves the loop for the slower path below.
      while (i + 4 <= size) {
        const signed char a = values[static_cast<unsigned char>(text[i])], b = values[static_cast<unsigned char>(text[i + 1])],
                          c = values[static_cast<unsigned char>(text[i + 2])], d = values[static_cast<unsigned char>(text[i + 3])];
        // Valid values are 0 to 63 and the others -1, so the sign bit of the combined value shows
        // whether one of the four is outside the alphabet.
        if ((a | b | c | d) < 0) break;
        const unsigned group = static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                               static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d);
        o[0] = static_cast<char>(group >> 16);
        o[1] = static_cast<char>(group >> 8);
        o[2] = static_cast<char>(group);
        o += 3;
        i += 4;
      }
      // The inner loop moved i by itself, so the end has to be checked again before the next
      // character is read.
      if (i >= size) break;
    }
    const char c = text[i];
    const int value = values[static_cast<unsigned char>(c)];
    if (c == '=') {
      ++pad;
      // Padding counts as six zero bits, which keeps the real bits at the shifts used for a full
      // group.
      v <<= 6;
    } else if (value >= 0) {
      v = (v << 6) | static_cast<unsigned>(value);
    } else {
      // A skipped character does not count towards n, so a group may continue across a line break.
      continue;
    }
    // Four characters make 24 bits. Each '=' takes away one output byte: none gives three bytes,
    // one gives two, two give one.
    if (++n == 4) {
      *o++ = static_cast<char>((v >> 16) & 255);
      if (pad < 2) *o++ = static_cast<char>((v >> 8) & 255);
      if (pad < 1) *o++ = static_cast<char>(v & 255);
      n = 0;
      v = 0;
      pad = 0;
    }
  }
  // The buffer was sized for the longest possible result; this cuts it to the bytes written.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Two lower-case digits for each byte, the high half first, so a 16-byte digest becomes 32
// characters.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// UTF-8 text to single bytes (the logins of the tests are Latin-1 at most).
std::string Utf8ToLatin1(const std::string& text) {
  // The session digest is computed over the login in this form. The bytes C3 A9 become (3 << 6) |
  // 0x29 = 0xE9, one byte.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      // A longer sequence becomes a single '?', and its continuation bytes are passed over so that
      // they do not each add another.
      out += '?';
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// Works byte by byte. The cast keeps tolower within the range it is defined for. Logins are stored
// in this form, so a lookup has to use it too.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text made of white space alone ends with a equal to b and gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}


std::string Gzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after the init because it depends on the stream's settings. With that
  // much room, the single deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the compressed length; the rest of the buffer was spare room.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- The reply writer -----------------------------------------------------------------

class Reply {
 public:
  // Names are written as they are and nesting is not checked, so each Open needs its Close from
  // the caller. No line break follows the start tag, because it would become part of the element's
  // text; the end tag is followed by one.
  void Open(const char* name) { m_text += std::string("<") + name + ">"; }
  void Close(const char* name) { m_text += std::string("</") + name + ">\r\n"; }
  // The text is escaped here, so callers pass it raw. XML that is already built goes through Raw
  // instead, or it would be escaped a second time.
  void Element(const char* name, const std::string& text) {
    Open(name);
    // Runs without a character to escape are copied whole.
    m_text.reserve(m_text.size() + text.size() + 64);
    size_t from = 0;
    // For "a<b" the first round copies "a" and adds the escape, then from is 2 and the second
    // round copies "b" and ends at the end of the text. Empty text leaves in the first round.
    for (;;) {
      size_t at = from;
      while (at < text.size() && text[at] != '<' && text[at] != '>' && text[at] != '&') ++at;
      m_text.append(text, from, at - from);
      if (at == text.size()) break;
      m_text += text[at] == '<' ? "&lt;" : text[at] == '>' ? "&gt;" : "&amp;";
      from = at + 1;
    }
    Close(name);
  }
  void Element(const char* name, long number) { Element(name, std::to_string(number)); }
  void Status(int code) {
    Open("Status");
    Element("Code", code);
    Close("Status");
  }
  // Writes a status of code 2, the refusal of a whole command. Refusals of single items use code 1
  // and are built by the handlers, since they list ids. The call does not end the reply; the
  // caller decides whether further commands are read.
  void Fatal(const std::string& reason, int errNo) {
    Open("Status");
    Element("Code", 2);
    Element("Reason", reason);
    Element("ErrNo", errNo);
    Close("Status");
  }
  // Appends without escaping, so the argument must be well-formed XML already.
  void Raw(const std::string& xml) { m_text += xml; }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

// ---- The parsed request ----------------------------------------------------------------

std::string NodeName(xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// A message's text is what stands between its element's tags, carriage returns
// included, but an XML parse reads a CR LF (or a lone CR) of text as LF. The CRs of
// every element that holds only text go to the parse as character references, which
// it keeps as they are.
std::string KeepCarriageReturns(const std::string& body) {
  // Without a carriage return there is nothing to protect, and the body is parsed as it came.
  if (body.find('\r') == std::string::npos) return body;
  // The text between two tags is held in run until the next tag is seen, since just then it is
  // known whether it was the whole content of an element.
  std::string out, run;
  out.reserve(body.size() + 64);
  bool afterStartTag = false;
  size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '<') {
      run += body[i++];
      continue;
    }
    const char next = i + 1 < body.size() ? body[i + 1] : '\0';
    const bool endTag = next == '/';
    // A carriage return is replaced when the run lies directly between a start tag and an end tag.
    // Line ends between elements stay plain white space, which the parse then drops as blanks.
    for (char c : run) {
      if (c == '\r' && afterStartTag && endTag)
        out += "&#13;";
      else
        out += c;
    }
    run.clear();
    size_t close = body.find('>', i);
    // A tag that is not closed takes the rest of the body with it, so the loop ends and the parser
    // gets to refuse the text.
    if (close == std::string::npos) close = body.size() - 1;
    out.append(body, i, close - i + 1);
    // Comments, declarations, processing instructions and self-closing tags open no element whose
    // text could follow, so a run after them is left alone.
    afterStartTag = !endTag && next != '!' && next != '?' && body[close - 1] != '/';
    i = close + 1;
  }
  // What follows the last tag is copied unchanged, or the whole body when it has no tag at all.
  out += run;
  return out;
}

// Returns null when the body is not well formed; otherwise the caller owns the document and must
// free it with xmlFreeDoc. The options keep the parser off the network, drop blank text nodes and
// silence its messages.
xmlDoc* ParseRequest(const std::string& body) {
  const std::string kept = KeepCarriageReturns(body);
  return xmlReadMemory(kept.data(), static_cast<int>(kept.size()), "request.xml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// Gives the text of the node and of all that lies within it, with references resolved. libxml2
// allocates the string, so it is copied and freed here.
std::string NodeText(xmlNode* n) {
  xmlChar* content = xmlNodeGetContent(n);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// A null node gives an empty list, so Child and ChildText may be called on an element that was not
// found. Text nodes and comments are left out.
std::vector<xmlNode*> Children(xmlNode* n) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

// Looks at direct children and returns the first of the name; an element of the same name deeper
// down is not found.
xmlNode* Child(xmlNode* n, const char* name) {
  for (xmlNode* c : Children(n))
    if (NodeName(c) == name) return c;
  return nullptr;
}

// A missing element and an empty one both give an empty string. Where the difference matters, as
// for AuthInfo or SessionKey, the code asks Child instead.
std::string ChildText(xmlNode* n, const char* name) {
  xmlNode* c = Child(n, name);
  return c ? NodeText(c) : std::string();
}

}  // namespace

// Header names compare without regard to case, the first match wins, and a missing header gives an
// empty string.
std::string ThemeServerRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (Lower(key) == Lower(name)) return value;
  return {};
}

// Keyed by the login in lower case. The digest is the MD5 of the password in AddAccount, or the 16
// bytes an account request brought; the password itself is not kept.
struct ThemeServerAccount {
  std::string digest;  // 16 bytes
  std::string realName;
};
// What the server holds for one group. Entities of all types draw their ids from the one nextId,
// except that a document (type 14) is stored under the id of its article. A deleted entity stays
// in the map with its flag set and a new version, so that clients can still be told of it.
struct ThemeServerGroup {
  std::string title;
  std::vector<std::string> members;
  // A login stays in this list after it has joined, so membership has to be read from members.
  std::vector<std::string> invited;
  // Stays -1 until a CreateGroup sets it; HandleGetData sends a negative value as 0.
  long flags = -1;
  std::vector<long> docOrders;
  // Empty until HandleGetData sends the group's record for the first time and derives the GUID
  // from the group's name.
  std::string guid;  // of the group's own record (base64)
  std::map<std::pair<long, long>, ThemeServerEntity> entities;
  std::map<std::string, long> memberRoles;  // login -> the member's role
  long groupRole = 0;  // the group's own role (the theme's role), whose members they are
  std::map<std::string, std::string> chunks;  // MD5 (16 bytes) -> bytes
  std::map<long, std::string> masters;  // article (server id) -> the login holding its master location
  long nextId = 100;  // below: the built-in roles
  // Counts over the whole group, not per entity, so a changed entity gets a number above every
  // earlier change in the group.
  long version = 0;
  std::map<long, long long> versionTimes;  // version -> server time (seconds) it was made
  // (type, GUID) -> the greatest id stored with that GUID; an entry whose entity has
  // taken another GUID since is stale (FindByGuid checks).
  std::map<std::pair<long, std::string>, long> guidIndex;

  // Stores an entity under its type and id, keeping the GUID index.
  ThemeServerEntity& Store(const ThemeServerEntity& e) {
    // Replaces the whole entity, columns included, so a caller that wants to keep an old GUID must
    // copy it over first. The reference stays valid while others are inserted, as map nodes do not
    // move.
    ThemeServerEntity& stored = entities[{e.type, e.id}];
    stored = e;
    if (!e.guid.empty()) {
      // A new key starts at 0, so the first id wins; later ones win when greater. The entry of a
      // GUID the entity had before is not removed here.
      long& id = guidIndex[{e.type, e.guid}];
      id = std::max(id, e.id);
    }
    return stored;
  }
  // The greatest id of an entity of the type with the GUID; 0 when none has it.
  long FindByGuid(long type, const std::string& guid) const {
    // Deleted entities are found too. The index answers directly as long as the entity it names
    // still carries this GUID.
    auto at = guidIndex.find({type, guid});
    if (at == guidIndex.end()) return 0;
    auto e = entities.find({type, at->second});
    if (e != entities.end() && e->second.guid == guid) return at->second;
    // The map is ordered by type and then id, so the last match of the loop is the greatest id,
    // the same answer a fresh index entry would give.
    long found = 0;  // the entry went stale: the long way
    for (const auto& [key, entity] : entities)
      if (key.first == type && entity.guid == guid) found = key.second;
    return found;
  }
};

// The group's next version, stamped with the server's clock.
static long NextVersion(ThemeServerGroup& g) {
  // The caller holds the mutex and must put the returned number into the entity it changed,
  // otherwise no client sees the change. The time kept beside it is what SelectByLastSync
  // compares.
  ++g.version;
  g.versionTimes[g.version] =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return g.version;
}
// What one client (login and theme instance) knows.
struct ThemeServerClient {
  // This map and the next are inverse to each other and are changed together. With server id 105
  // known to the client as 7, the one holds 105 -> 7 and the other 7 -> 105. Documents have no
  // pair of their own in the lookups of HandleGetData, HandleModifies and HandleQuickSetup; they
  // go by the article's.
  std::map<long, std::map<long, long>> toClient;  // type -> server id -> client id
  std::map<long, std::map<long, long>> toServer;  // type -> client id -> server id
  // An entity is due when it has no entry here or its version is above the entry. Erasing an entry
  // therefore has the entity sent again.
  std::map<std::pair<long, long>, long> delivered;  // (type, server id) -> version
  // Set when the client orders the record of type 9 and cleared once that record is put into a
  // reply.
  bool themeRecordOrdered = false;
};
struct ThemeServerPending {
  // Notes an entity together with the version that was sent. Confirm moves it to delivered; if the
  // client refuses the reply, the note is dropped and the entity stays due.
  long type, id, version;
};
struct ThemeServerSession {
  // Made by Init under a key such as S1k and gone after Terminate. The login is trimmed and in
  // lower case.
  std::string login;
  std::string challenge;
  // The first message after Init must have number 1, and each accepted one raises this by one.
  long lastMsgId = 0;
  // Once the client announced gzip in Init, a body that arrives uncompressed is refused.
  bool compression = false;
  std::string group;  // of the session's SyncSetup
  std::string instance;  // ThemeInstance of the session's setup
  std::vector<ThemeServerPending> pending;  // sent, not yet acknowledged
  std::vector<std::string> chunkOrders;  // MD5 (16 bytes) of chunks to send
  std::vector<long> grantedMasters;  // server article ids whose SendMaster goes out next
  long nextCmd = 40000;  // above 16 bits: acknowledgements must carry it whole
};

// This is the part Snapshot copies and Restore puts back. The fault rules, the switches, the
// request log and the recorded replies belong to Impl and survive a Restore.
struct ThemeServerState {
  std::map<std::string, ThemeServerAccount> accounts;
  std::map<std::string, ThemeServerGroup> groups;
  std::map<std::string, ThemeServerSession> sessions;
  std::map<std::string, ThemeServerClient> clients;  // group|login|instance
  std::vector<ThemeServerSetup> setups;
  std::vector<ThemeServerDeletion> deletions;
  // One entry such as "1/7" (type and client id) for each Modify received, in order of arrival,
  // refused ones included.
  std::vector<std::string> modifies;
  // Entries also have a fourth part, the item's GUID, which is empty for a period added through
  // AddBusy.
  std::map<std::string, std::vector<std::vector<std::string>>> busy;  // login -> {from, until, title}
  int chunksReceived = 0;
  int searches = 0;
  std::map<std::string, std::map<std::string, std::string>> workTimes;  // login -> WorkFrom/WorkUntil/WorkDays
  // Gives the session keys S1k, S2k and so on. It belongs to the state, so a Restore sets the
  // count back as well.
  int nextKey = 1;
};

// Derives from the state so that Snapshot and Restore can copy that base part alone by an
// assignment.
struct ThemeServer::Impl : ThemeServerState {
  using Account = ThemeServerAccount;
  using Group = ThemeServerGroup;
  using Session = ThemeServerSession;

  // Not recursive. HandleInit, HandleSearch, HandleSession, StoreOtherVersion and TakeFault take
  // it themselves, so they must be called without it; the helpers they call, such as StoreNew,
  // Confirm and HandleGetData, rely on it being held.
  mutable std::mutex mutex;
  // Atomic because Serve adds to it without holding the mutex.
  std::atomic<long long> cpuNanoseconds{0};
  // In order of arrival; a request's ordinal is taken from the length of this list plus one.
  std::vector<ThemeServerRequest> requests;
  // Searched from the front, so of two rules that both match, the one added first is applied.
  std::vector<ThemeServerFaultRule> faults;
  bool gzipReplies = false;
  // Puts a zero byte at index 5 of the challenge. The session digest then uses just the five bytes
  // before it, which a client must do as well.
  bool challengeWithZero = false;
  bool sendServerVersion = true;
  int connections = 0;
  int authFailures = 0;
  int parseFailures = 0;
  bool tls = false;
  // The number of items in one Data command. Together with dataPerReply it limits a reply: 64
  // times 1 with the values set here.
  int batchSize = 64;
  bool corruptChunks = false;
  // Client ids, not server ids, compared without regard to type for both changes and deletions.
  std::set<long> refusedIds;
  int dataPerReply = 1;
  bool lastSyncMode = false;
  // The handlers use this object, and the members declared below would be destroyed before it, so
  // the destructor of ThemeServer resets it explicitly first.
  std::unique_ptr<LoopbackServer> server;

  // Makes an empty record at first use. The key depends on the session's group and instance, so
  // these must be set before the call, or the data lands in another record.
  ThemeServerClient& ClientOf(const Session& s) { return clients[s.group + "|" + s.login + "|" + s.instance]; }
  void Confirm(Session& s);
  void HandleMap(Session& s, xmlNode* map);
  void HandleQuickSetup(Session& s, xmlNode* setup);
  void HandleModifies(Session& s, xmlNode* data, Reply& r);
  void HandleGetData(Session& s, Reply& r);
  // LastSync mode: what the client gets is what changed since its LastSync, moved
  // onto the server's clock by the distance between its NextSync and the server's now
  // (the client's times are local: only their difference is read).
  void SelectByLastSync(ThemeServerClient& client, ThemeServerGroup& g, const ThemeServerSetup& setup);
  // Stores a new entity of the group (a new id, its GUID and columns), returning its id;
  // creator and modifier as given (0: the entity itself, as a role that makes itself).
  long StoreNew(ThemeServerGroup& g, long type, const std::string& guid, long creator,
                const std::map<std::string, std::string>& columns) {
    ThemeServerEntity e;
    e.type = type;
    e.id = g.nextId++;
    e.guid = guid;
    // A creator of 0 makes the entity its own creator and modifier, which is possible just here,
    // after the id has been drawn.
    e.creator = e.modifier = creator ? creator : e.id;
    e.columns = columns;
    e.version = NextVersion(g);
    g.Store(e);
    return e.id;
  }
  // A member's role (a person); a member of the group's own role.
  void AddMemberRole(ThemeServerGroup& g, const std::string& login, const std::string& guid, const std::string& name,
                     const std::string& description) {
    // In a new group AddGroupRole has taken id 100, this role becomes 101, and the entity of type
    // 16 that joins the two becomes 102. The group's role must exist before, or no such entity is
    // made.
    std::map<std::string, std::string> columns{{"RoleName", name}, {"RoleParent", "1"}, {"IsPersonal", "1"}};
    if (!description.empty()) columns["RoleDescription"] = description;
    const long role = StoreNew(g, 8, guid, 0, columns);
    g.memberRoles[login] = role;
    if (g.groupRole)
      StoreNew(g, 16, ToBase64(Md5("member:" + std::to_string(g.groupRole) + "/" + login)), role,
               {{"Group", std::to_string(g.groupRole)}, {"Member", std::to_string(role)}});
  }
  // The group's own role: a group of persons at the top (no parent), named after the
  // group, known by the GUID its creator chose.
  void AddGroupRole(ThemeServerGroup& g, const std::string& guid, const std::string& name) {
    // Does nothing when the role exists, so adding a group again keeps the id that membership
    // entities refer to.
    if (!g.groupRole) g.groupRole = StoreNew(g, 8, guid, 0, {{"RoleName", name}, {"IsPersonal", "0"}});
  }

  void Serve(LoopbackServer::Connection& c);
  // Handles one request; the reply body (XML) and whether the session ended.
  // The reply to a request; parsed is the request's body read already (taken over),
  // or null to read it here.
  std::string Handle(const ThemeServerRequest& request, xmlDoc* parsed = nullptr);
  std::string HandleInit(xmlNode* root, xmlNode* init);
  std::string HandleSearch(xmlNode* root);
  // Another member's version of a document (server id) arrives: new bytes in one
  // chunk, a later date, a new version for every client.
  void StoreOtherVersion(long documentId);
  std::string HandleSession(const ThemeServerRequest& request, xmlNode* root);
  bool TakeFault(int ordinal, const std::string& command, ThemeServerFaultRule* rule);
  std::map<int, std::string> replies;  // the reply bodies by request ordinal, as made
  std::set<int> altered;               // ordinals whose reply a fault replaced by another
  std::map<int, std::string> sent;     // the replies a fault replaced, as sent
};

namespace {

// The length must be that of the body as sent, so after compression. The head ends with the empty
// line, and the body can be appended directly.
std::string HttpHead(int status, const char* reason, const std::string& type, size_t length, bool keepAlive,
                     bool gzip) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  head += "Content-Type: " + type + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (gzip) head += "Content-Encoding: gzip\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  return head + "\r\n";
}

// Reads the body of a request after its head: Content-Length or chunked.
long long ThreadCpuNanoseconds() {
  // Counts the processor time of the calling thread alone, so differences are meaningful between
  // calls on the same thread. Two seconds and 5 ns give 2000000005.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Chunked encoding goes before Content-Length, and a request with neither has an empty body. False
// means the connection ended before the body was complete.
bool ReadBody(LoopbackServer::Connection& c, const ThemeServerRequest& request, std::string* body) {
  if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
    for (;;) {
      std::string line;
      if (!c.ReceiveUntil("\r\n", &line)) return false;
      const size_t size = std::stoul(line, nullptr, 16);
      std::string chunk;
      // Two more bytes are read for the line end after each chunk. For "5", "hello" and "0" the
      // first round reads 7 bytes and keeps 5; the last reads the closing empty line, so the next
      // request starts at its head.
      while (chunk.size() < size + 2) {
        std::string got = c.Receive(size + 2 - chunk.size());
        if (got.empty()) return false;
        chunk += got;
      }
      if (size == 0) return true;
      body->append(chunk, 0, size);
    }
  }
  const std::string lengthText = request.Header("Content-Length");
  const size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
  while (body->size() < length) {
    std::string got = c.Receive(length - body->size());
    if (got.empty()) return false;
    *body += got;
  }
  return true;
}

}  // namespace

// Serves one connection, request after request, until a read or send fails, keep-alive ends or a
// fault cuts it off. The mutex is taken in short stretches, so waits and network calls run without
// it and other connections can go on.
void ThemeServer::Impl::Serve(LoopbackServer::Connection& c) {
  int connection;
  {
    std::lock_guard<std::mutex> lock(mutex);
    connection = ++connections;
  }
  // The processor time of each request, from its head to the start of the wait for
  // the next one (the waits cost none).
  long long busySince = ThreadCpuNanoseconds();
  for (;;) {
    // Stands at the top of the loop so that each path that continues, including those of the
    // faults, has its time counted.
    cpuNanoseconds += ThreadCpuNanoseconds() - busySince;
    std::string head;
    if (!c.ReceiveUntil("\r\n\r\n", &head, 30000)) return;
    busySince = ThreadCpuNanoseconds();
    ThemeServerRequest request;
    request.connection = connection;
    {
      const size_t lineEnd = head.find("\r\n");
      const std::string line = head.substr(0, lineEnd);
      // The path lies between the first and the last space and the version after the last: "POST
      // /kelmir/sync/S1k HTTP/1.1" gives "/kelmir/sync/S1k" and "HTTP/1.1". A line without two
      // spaces ends the connection.
      const size_t a = line.find(' '), b = line.rfind(' ');
      if (a == std::string::npos || b == a) return;
      request.path = line.substr(a + 1, b - a - 1);
      if (request.path.rfind("http://", 0) == 0) {
        request.proxiedTarget = request.path;
        const size_t slash = request.path.find('/', 7);
        request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
      }
      request.version = line.substr(b + 1);
      size_t pos = lineEnd + 2;
      // The empty line that ends the head has no colon and so adds no header.
      while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        const std::string h = head.substr(pos, end - pos);
        pos = end + 2;
        const size_t colon = h.find(':');
        if (colon != std::string::npos) request.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
      }
    }
    // HTTP/1.1 keeps the connection unless told to close it, earlier versions close it unless told
    // to keep it.
    const bool keepAlive = request.version == "HTTP/1.1"
                               ? Lower(request.Header("Connection")) != "close"
                               : Lower(request.Header("Connection")) == "keep-alive";
    int ordinal;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ordinal = static_cast<int>(requests.size()) + 1;
    }
    request.ordinal = ordinal;
    ThemeServerFaultRule fault{};
    // The first of two looks for a fault. With an empty command TakeFault considers just the rules
    // that drop the connection before the body is read; such a request is still logged, without
    // body and command.
    bool faulty = TakeFault(ordinal, "", &fault) && fault.kind == ThemeServerFault::DropBeforeRead;
    if (faulty) {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(request);
      c.Close();
      return;
    }
    std::string raw;
    if (!ReadBody(c, request, &raw)) return;
    // Compression is recognised by the two bytes that begin a gzip stream, not by a header.
    // HandleSession compares the flag with what the client announced in Init.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0x1f && static_cast<unsigned char>(raw[1]) == 0x8b) {
      request.compressed = true;
      // The replacement has no root element, so the parse below fails and the request is answered
      // as malformed. It also overwrites what was unpacked before the error.
      if (!GunzipWhole(raw, &request.body)) request.body = "<!-- bad gzip -->";
    } else {
      request.body = raw;
    }
    // The command: "Init", or the first element after the header. The body is read
    // once, for this and for the reply.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> parsed(ParseRequest(request.body), xmlFreeDoc);
    if (xmlDoc* doc = parsed.get()) {
      // The elements that belong to every message are passed over. A request that has nothing
      // else, such as a bare Status, keeps an empty command, and the faults looked for below then
      // pass it by.
      for (xmlNode* n : Children(xmlDocGetRootElement(doc))) {
        const std::string name = NodeName(n);
        if (name == "SVMessageVersion" || name == "ClientVersion" || name == "SessionKey" || name == "MsgId" ||
            name == "Auth" || name == "Status")
          continue;
        request.command = name;
        break;
      }
    } else {
      std::lock_guard<std::mutex> lock(mutex);
      ++parseFailures;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Logged before the faults act, so a request that gets no answer is still seen by the test.
      requests.push_back(request);
    }
    // The second look, now that the command is known; a rule can name either the ordinal or the
    // command, or both.
    faulty = TakeFault(ordinal, request.command, &fault);
    // The request is read but not handled: the state stays as it was, in contrast to
    // DropAfterApply below.
    if (faulty && fault.kind == ThemeServerFault::DropAfterRead) {
      c.Close();
      return;
    }
    // With keep-alive the connection stays open, so the client can repeat the request on it, which
    // then counts as a new one with its own ordinal.
    if (faulty && fault.kind == ThemeServerFault::Proxy407) {
      const std::string page = "<html><body>Proxy authentication required</body></html>";
      std::string head407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n";
      head407 += "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) + "\r\n";
      head407 += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
      if (!c.Send(head407 + page) || !keepAlive) return;
      continue;
    }
    if (faulty && fault.kind == ThemeServerFault::HttpStatus500) {
      const std::string page = "<html><head><title>500</title></head><body><h1>Internal Server Error</h1></body></html>";
      c.Send(HttpHead(500, "Internal Server Error", "text/html", page.size(), false, false) + page);
      return;
    }
    // A correct head with a length of 0; the request is not handled.
    if (faulty && fault.kind == ThemeServerFault::EmptyBody) {
      if (!c.Send(HttpHead(200, "OK", "text/xml", 0, keepAlive, false)) || !keepAlive) return;
      continue;
    }
    if (faulty && fault.kind == ThemeServerFault::Garbage) {
      const std::string junk = "this is no message \x01\x02 at all";
      if (!c.Send(HttpHead(200, "OK", "text/xml", junk.size(), keepAlive, false) + junk) || !keepAlive) return;
      continue;
    }
    // The rule's value is the server id of the document. The change happens before the request is
    // handled, which then runs as usual and meets the new version.
    if (faulty && fault.kind == ThemeServerFault::ConcurrentChange) StoreOtherVersion(fault.value);
    std::string body;
    // The refusal is written without calling Handle, so nothing is applied. The rule's value
    // becomes the error number, and the parsed document is freed by its owner.
    if (faulty && fault.kind == ThemeServerFault::StatusFatal) {
      Reply r;
      r.Open("SVMessage");
      r.Element("SessionKey", "");
      r.Fatal("Refused by the test server", fault.value);
      r.Close("SVMessage");
      body = r.Text();
    } else {
      // Handle takes the document over and frees it, hence the release. When the parse failed it
      // gets null, tries the body again and answers that it is malformed.
      body = Handle(request, parsed.release());
    }
    // By now the state has changed although the client gets no answer, so its repetition meets
    // data that is already stored.
    if (faulty && fault.kind == ThemeServerFault::DropAfterApply) {
      c.Close();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The reply as made is stored first: the faults below take earlier replies from this map,
      // and the comparison after them shows whether this one was exchanged.
      replies[ordinal] = body;
      // The rule's value is the ordinal of the earlier reply to send again. An ordinal without a
      // recorded reply gives an empty body.
      if (faulty && fault.kind == ThemeServerFault::ReplayReply) body = replies[fault.value];
      if (faulty && fault.kind == ThemeServerFault::RepeatLastReply) body = replies[ordinal - 1];
      if (faulty && fault.kind == ThemeServerFault::WrongKindReply) {
        // The session key is carried over from the real reply, so just the kind of the answer is
        // wrong. The start tag is 12 characters long, which gives the offset of the key.
        const size_t a = body.find("<SessionKey>"), b = body.find("</SessionKey>");
        Reply r;
        r.Open("SVMessage");
        r.Element("SessionKey", a != std::string::npos && b > a ? body.substr(a + 12, b - a - 12) : std::string());
        // A GetData, which expects data, gets a bare status; any other request gets an empty Data
        // command.
        if (request.body.find("<GetData") != std::string::npos) {
          r.Status(0);
        } else {
          r.Open("Data");
          r.Element("CmdID", 900000 + ordinal);
          r.Close("Data");
        }
        r.Close("SVMessage");
        body = r.Text();
      }
      // Compares the texts, so a replayed reply that equals the real one does not count as
      // altered.
      if (body != replies[ordinal]) {
        altered.insert(ordinal);
        sent[ordinal] = body;
      }
    }
    // Done after the record above, so SentReply still shows the key. The end tag with its line
    // break is 15 characters long, and the whole line is removed.
    if (faulty && fault.kind == ThemeServerFault::MissingSessionKey) {
      const size_t a = body.find("<SessionKey>"), b = body.find("</SessionKey>\r\n");
      if (a != std::string::npos && b != std::string::npos) body.erase(a, b + 15 - a);
    }
    bool gzip;
    {
      std::lock_guard<std::mutex> lock(mutex);
      gzip = gzipReplies;
    }
    // Compression comes last among the changes to the body, and the head is written after it with
    // the compressed length.
    if (gzip) body = Gzip(body);
    std::string whole = HttpHead(200, "OK", "text/xml", body.size(), keepAlive, gzip) + body;
    if (faulty && fault.kind == ThemeServerFault::Delay) {
      if (c.WaitForStop(fault.value)) return;
    }
    // The head still announces the full length, so the client waits for bytes that do not come
    // before the connection closes. The cut is limited to the body's size and counts compressed
    // bytes when gzip is on.
    if (faulty && fault.kind == ThemeServerFault::TruncateReply) {
      const size_t headLength = whole.size() - body.size();
      c.Send(whole.substr(0, headLength + std::min<size_t>(fault.value, body.size())));
      c.Close();
      return;
    }
    if (faulty && fault.kind == ThemeServerFault::SlowReply) {
      // A slow line: 64 KB at a time, `value` milliseconds apart; a client that goes
      // away ends it.
      constexpr size_t kChunk = 65536;
      // The first piece goes out at once. A reply of 150000 bytes is sent as 65536, 65536 and
      // 18928 bytes, with two waits between them.
      for (size_t at = 0; at < whole.size(); at += kChunk) {
        if (at > 0 && c.WaitForStop(fault.value)) return;
        if (!c.Send(whole.substr(at, kChunk))) return;
      }
      if (!keepAlive) return;
      continue;
    }
    if (!c.Send(whole) || !keepAlive) return;
  }
}

// Takes the first rule that fits and copies it out; false leaves the caller's rule untouched.
bool ThemeServer::Impl::TakeFault(int ordinal, const std::string& command, ThemeServerFaultRule* rule) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    // An ordinal of 0 fits every request, and an empty command in the rule fits every command.
    if (it->ordinal && it->ordinal != ordinal) continue;
    if (!it->command.empty() && it->command != command) continue;
    // Faults that act before the body is read match by ordinal only.
    if (command.empty() && it->kind != ThemeServerFault::DropBeforeRead) continue;
    if (!command.empty() && it->kind == ThemeServerFault::DropBeforeRead) continue;
    *rule = *it;
    // The rule was copied before, as erasing ends the iterator. The return right after keeps the
    // loop from using it again.
    if (it->once) faults.erase(it);
    return true;
  }
  return false;
}

// Owns the document from here on, whether passed in or read here, and frees it at the end, so no
// handler may keep a node.
std::string ThemeServer::Impl::Handle(const ThemeServerRequest& request, xmlDoc* parsed) {
  xmlDoc* doc = parsed ? parsed : ParseRequest(request.body);
  std::string reply;
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  // Covers both a body that could not be parsed and one with another root element.
  if (!root || NodeName(root) != "SVMessage") {
    Reply r;
    r.Open("SVMessage");
    r.Element("SessionKey", "");
    r.Fatal("The request is not a well-formed SVMessage", 12345);
    r.Close("SVMessage");
    reply = r.Text();
  } else if (xmlNode* init = Child(root, "Init")) {
    // Whether a session is compressed is agreed by this very message, so it must come plain
    // itself.
    if (request.compressed) {
      Reply r;
      r.Open("SVMessage");
      r.Element("SessionKey", "");
      r.Fatal("The Init request must not be compressed", 199);
      r.Close("SVMessage");
      reply = r.Text();
    } else {
      reply = HandleInit(root, init);
    }
  } else if (!Child(root, "SessionKey") && Child(root, "Search")) {
    // A Search together with a session key is not handled here; it goes to HandleSession.
    reply = HandleSearch(root);
  } else {
    reply = HandleSession(request, root);
  }
  if (doc) xmlFreeDoc(doc);
  return reply;
}

// Serves two purposes: with AuthInfo it creates an account and leaves no session behind, without
// it a session is opened and a challenge sent.
std::string ThemeServer::Impl::HandleInit(xmlNode* root, xmlNode* init) {
  Reply r;
  r.Open("SVMessage");
  if (ChildText(root, "SVMessageVersion") != "1.0" || ChildText(root, "ClientVersion").empty()) {
    r.Element("SessionKey", "");
    r.Fatal("Missing message version", 12345);
    r.Close("SVMessage");
    return r.Text();
  }
  const std::string login = Lower(Trim(ChildText(init, "Login")));
  std::lock_guard<std::mutex> lock(mutex);
  // A number is used up by an account creation too, although its key is not stored, so a later
  // message with that key is refused as an unknown session.
  const std::string key = "S" + std::to_string(nextKey++) + "k";
  if (Child(init, "AuthInfo")) {
    // Account creation.
    r.Element("SessionKey", key);
    // The 16 bytes are stored as they come and later used in the session digest, just as the MD5
    // that AddAccount computes.
    const std::string digest = FromBase64(ChildText(init, "AuthInfo"));
    if (login.empty() || digest.size() != 16) {
      r.Fatal("Login and password are required", 101);
    } else if (accounts.count(login)) {
      r.Fatal("An account with this login exists already", 102);
    } else {
      accounts[login] = Account{digest, ChildText(init, "RealName")};
      r.Status(0);
    }
    r.Close("SVMessage");
    return r.Text();
  }
  // The login is not checked here. A session for an unknown account is opened too and fails at its
  // first message, where no expected digest can be formed.
  Session session;
  session.login = login;
  session.compression = ChildText(init, "Compression") == "gzip";
  unsigned char random[16];
  // Zero bytes become 1 in the following loop, because the digest uses the challenge up to its
  // first zero. SetChallengeWithZero then puts one in on purpose.
  RAND_bytes(random, sizeof random);
  for (unsigned char& b : random)
    if (b == 0) b = 1;
  if (challengeWithZero) random[5] = 0;
  session.challenge.assign(reinterpret_cast<char*>(random), 16);
  sessions[key] = session;
  r.Element("SessionKey", key);
  r.Status(0);
  r.Open("Challenge");
  r.Element("CmdID", 1);
  r.Element("Text", "");  // replaced below: the challenge stands as text content
  r.Close("Challenge");
  std::string text = r.Text();
  // The writer can place text just inside an element of its own, so an empty Text element is
  // written and exchanged for the bare text, its line break included. The challenge then follows
  // CmdID directly.
  const std::string placeholder = "<Text></Text>\r\n";
  text.replace(text.find(placeholder), placeholder.size(), ToBase64(session.challenge));
  Reply tail;
  if (sendServerVersion) {
    tail.Open("ServerVersion");
    tail.Element("CmdID", 1);
    tail.Element("Text", "");
    tail.Close("ServerVersion");
  }
  std::string tailText = tail.Text();
  if (sendServerVersion) tailText.replace(tailText.find(placeholder), placeholder.size(), "2008-01-01 00:00:00");
  // The first part was left open on purpose, so the closing tag of the message is added here.
  return text + tailText + "</SVMessage>\r\n";
}

// A search comes without a session: the group's copy is searched only for a theme
// instance a member registered with its SyncSetup (the instance stands as the proof),
// every word of the query in an article's title or text.
std::string ThemeServer::Impl::HandleSearch(xmlNode* root) {
  // A request may hold several Search elements, each answered by one of its own. A search that is
  // not permitted looks like one without hits.
  Reply r;
  r.Open("SVMessage");
  r.Element("SessionKey", "");
  std::lock_guard<std::mutex> lock(mutex);
  for (xmlNode* search : Children(root)) {
    if (NodeName(search) != "Search") continue;
    ++searches;
    const std::string groupName = ChildText(search, "SVGroup");
    const std::string instance = ChildText(search, "ThemeInstance");
    r.Open("Search");
    // The command and theme ids are sent back unchanged so that the client can match the answer to
    // its question.
    r.Element("CmdID", std::atol(ChildText(search, "CmdID").c_str()));
    r.Element("SVGroup", groupName);
    r.Element("ClientThemeID", std::atol(ChildText(search, "ClientThemeID").c_str()));
    auto g = groups.find(groupName);
    bool known = false;
    // Client keys have the form group|login|instance. The login is not known here, so the group is
    // compared at the front and the instance at the end; an empty instance does not count.
    for (const auto& [key, client] : clients)
      if (key.rfind(groupName + "|", 0) == 0 && key.size() > instance.size() &&
          key.compare(key.size() - instance.size() - 1, std::string::npos, "|" + instance) == 0)
        known = !instance.empty();
    std::vector<std::string> words;
    {
      // Splits at single spaces and leaves out empty pieces, so doubled spaces do no harm.
      const std::string query = Lower(ChildText(search, "Query"));
      size_t pos = 0;
      while (pos < query.size()) {
        const size_t end = query.find(' ', pos);
        const std::string word = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!word.empty()) words.push_back(word);
        if (end == std::string::npos) break;
        pos = end + 1;
      }
    }
    // Without this condition a query with no words would match every article, since no word could
    // fail.
    if (known && g != groups.end() && !words.empty()) {
      for (const auto& [key, entity] : g->second.entities) {
        if (entity.type != 1 || entity.deleted) continue;
        // The text column holds base64 and must be decoded before the search. The words may be
        // spread over title and text, as both are searched as one string.
        const std::string text = Lower(entity.Column("ArtTitle") + " " + FromBase64(entity.Column("ArtText")));
        bool all = true;
        for (const std::string& word : words) all = all && text.find(word) != std::string::npos;
        if (all) r.Element("GUID", entity.guid);
      }
    }
    r.Close("Search");
  }
  r.Close("SVMessage");
  return r.Text();
}

// Just the document's id is given, so every group is looked through, and each that has a document
// of that id is changed.
void ThemeServer::Impl::StoreOtherVersion(long documentId) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& [name, g] : groups) {
    auto e = g.entities.find({14, documentId});
    if (e == g.entities.end()) continue;
    // The sentence is doubled until it reaches 3000 bytes. For id 105 it has 42 bytes, and seven
    // doublings give 5376.
    std::string bytes = "Another member's version of document " + std::to_string(documentId) + ".\n";
    while (bytes.size() < 3000) bytes += bytes;
    const std::string digest = Md5(bytes);
    g.chunks[digest] = bytes;
    // A date a minute on, in the form the column holds.
    const std::string old = e->second.Column("DocDate");
    // The minute ahead makes this version later than one the client dates with the present time.
    const std::time_t later = std::time(nullptr) + 60;
    std::tm tm{};
    gmtime_r(&later, &tm);
    char date[32];
    // The separator between date and time follows the old value, so the column keeps its form.
    std::strftime(date, sizeof date, old.find('T') != std::string::npos ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S",
                  &tm);
    e->second.columns["DocDate"] = date;
    // Size, chunk count and digests must agree with the stored bytes. As there is one chunk, the
    // digest of the whole is also that of the chunk.
    e->second.columns["DocSize"] = std::to_string(bytes.size());
    e->second.columns["NumChunks"] = "1";
    e->second.columns["MD5-Digest"] = ToBase64(digest);
    e->second.columns["Chunk-MD5"] = ToBase64(digest);
    e->second.version = NextVersion(g);
  }
}

// The key depends on the two names alone, so a test can compute the value that GetKey answers
// with. Sessions hold the login in lower case, and the caller must pass it that way to get the
// same key.
std::string ThemeServer::OnlineKeyFor(const std::string& group, const std::string& login) {
  return "OK-" + Hex(Md5(group + "/" + login)).substr(0, 16);
}

// Checks the session and path, the compression, and the number and digest of the message before
// any command is carried out. The commands are then handled in document order and write their
// answers into one reply, with the mutex held throughout.
std::string ThemeServer::Impl::HandleSession(const ThemeServerRequest& request, xmlNode* root) {
  Reply r;
  r.Open("SVMessage");
  const std::string key = ChildText(root, "SessionKey");
  std::lock_guard<std::mutex> lock(mutex);
  auto it = sessions.find(key);
  // The key has to stand in the address as well as in the message, and both must be the same.
  const std::string wantedPath = "/kelmir/sync/" + key;
  // Ends the reply completely, session key included, so it can be used just as long as that
  // element has not been written.
  auto fatal = [&](const std::string& reason, int errNo) {
    r.Element("SessionKey", key);
    r.Fatal(reason, errNo);
    r.Close("SVMessage");
    return r.Text();
  };
  if (it == sessions.end() || request.path != wantedPath) return fatal("Unknown session", 130);
  Session& s = it->second;
  if (s.compression && !request.compressed) return fatal("The body must be compressed", 199);
  const long msgId = std::atol(ChildText(root, "MsgId").c_str());
  auto account = accounts.find(s.login);
  // Stays empty when the account does not exist, which the check below treats as a failure.
  std::string expected;
  if (account != accounts.end()) {
    // The digest covers the login in single bytes, cut at 496, the 16 raw bytes of the password
    // digest, the challenge up to its first zero, and the message number in decimal. A client has
    // to join them in this order.
    std::string input = Utf8ToLatin1(s.login);
    input = input.substr(0, std::min<size_t>(input.size(), 496));
    input += account->second.digest;
    input += s.challenge.substr(0, s.challenge.find('\0'));
    input += std::to_string(msgId);
    expected = ToBase64(Md5(input));
  }
  // The number must follow the last accepted one exactly, so a message sent twice fails. A failure
  // leaves the number as it was, and the client may try the same one again.
  if (msgId != s.lastMsgId + 1 || expected.empty() || Trim(ChildText(root, "Auth")) != expected) {
    ++authFailures;
    return fatal("Authentication failed", 118);
  }
  s.lastMsgId = msgId;
  r.Element("SessionKey", key);
  bool terminate = false;
  bool invitesAnswered = false;
  for (xmlNode* command : Children(root)) {
    const std::string name = NodeName(command);
    if (name == "SessionKey" || name == "MsgId" || name == "Auth") continue;
    // Nothing is written in return for a status. After a refusal the items stay out of delivered
    // and go out again with the next GetData.
    if (name == "Status") {
      // The acknowledgement of what the last reply sent (code 2: it was refused).
      if (ChildText(command, "Code") == "0")
        Confirm(s);
      else
        s.pending.clear();
      continue;
    }
    if (name == "Map") {
      // Map and QuickSetup change the client's record and get no status of their own.
      HandleMap(s, command);
      continue;
    }
    if (name == "QuickSetup") {
      HandleQuickSetup(s, command);
      continue;
    }
    if (name == "GetData") {
      HandleGetData(s, r);
      continue;
    }
    // Data commands are told apart by their CmdID: 10004 brings changes, 10007 deletions, 10000
    // and 10001 ask for and return master locations, and 1 carries chunks.
    if (name == "Data" && ChildText(command, "CmdID") == "10004") {
      HandleModifies(s, command, r);
      continue;
    }
    if (name == "Data" && ChildText(command, "CmdID") == "10001") {
      // Master locations given back.
      auto g = groups.find(s.group);
      ThemeServerClient& client = ClientOf(s);
      for (xmlNode* c : Children(command)) {
        if (NodeName(c) != "SendMaster" || g == groups.end()) continue;
        // The ids are the client's article ids. One that is unknown, or whose master location
        // another login holds, is passed over, and the status is still 0.
        auto id = client.toServer[1].find(std::atol(NodeText(c).c_str()));
        if (id == client.toServer[1].end()) continue;
        auto holder = g->second.masters.find(id->second);
        if (holder != g->second.masters.end() && holder->second == s.login) g->second.masters.erase(holder);
      }
      r.Status(0);
      continue;
    }
    if (name == "Data" && ChildText(command, "CmdID") == "10000") {
      // One holder of an article's master location at a time.
      auto g = groups.find(s.group);
      ThemeServerClient& client = ClientOf(s);
      std::vector<long> refusedIds;
      for (xmlNode* c : Children(command)) {
        if (NodeName(c) != "GetMaster" || g == groups.end()) continue;
        const long clientId = std::atol(NodeText(c).c_str());
        auto id = client.toServer[1].find(clientId);
        if (id == client.toServer[1].end()) {
          refusedIds.push_back(clientId);
          continue;
        }
        auto holder = g->second.masters.find(id->second);
        // A login that holds the master location already gets it again; just another holder leads
        // to a refusal. An article the client never had mapped is refused as well.
        if (holder != g->second.masters.end() && holder->second != s.login) {
          refusedIds.push_back(clientId);
          continue;
        }
        g->second.masters[id->second] = s.login;
        // The grant itself is not part of this reply; HandleGetData sends it as SendMaster.
        s.grantedMasters.push_back(id->second);
      }
      if (refusedIds.empty()) {
        r.Status(0);
      } else {
        // Code 1 refuses the listed ids, which are the client's own. Articles of the same request
        // that are not listed have been granted.
        r.Open("Status");
        r.Element("Code", 1);
        r.Element("CmdID", 10000);
        for (long id : refusedIds) {
          r.Element("EntityType", 1);
          r.Element("ID", id);
          r.Element("Reason", "Another member edits this article");
          r.Element("ErrNo", 160);
        }
        r.Close("Status");
      }
      continue;
    }
    // Without a group the whole command fails. Chunks before a bad one stay stored, the ones after
    // it are not looked at.
    if (name == "Data" && ChildText(command, "CmdID") == "1") {
      auto g = groups.find(s.group);
      bool good = g != groups.end();
      for (xmlNode* chunk : Children(command)) {
        if (NodeName(chunk) != "Chunk" || !good) continue;
        const std::string data = FromBase64(ChildText(chunk, "ChunkData"));
        const std::string digest = FromBase64(Trim(ChildText(chunk, "Chunk-MD5")));
        const size_t size = std::strtoul(ChildText(chunk, "ChunkSize").c_str(), nullptr, 10);
        ++chunksReceived;
        // A chunk may have at most 262144 bytes, and its size and MD5 must match what the client
        // states, because the digest is the key under which it is stored and ordered.
        if (data.size() > 262144 || data.size() != size || Md5(data) != digest) {
          good = false;
          break;
        }
        g->second.chunks[digest] = data;
      }
      if (good)
        r.Status(0);
      else
        r.Fatal("A chunk does not match its digest or size", 150);
      continue;
    }
    if (name == "BusyPlan") {
      // The parts are applied in document order, so a plan that begins with DeleteAllBusy and goes
      // on with Busy elements replaces the old one.
      auto& mine = busy[s.login];
      for (xmlNode* c : Children(command)) {
        const std::string part = NodeName(c);
        if (part == "DeleteAllBusy") mine.clear();
        if (part == "DeleteBusy")
          std::erase_if(mine, [&](const std::vector<std::string>& p) {
            // Periods are matched by the exact text of both times, not by the moments they stand
            // for.
            return p[0] == ChildText(c, "BusyFrom") && p[1] == ChildText(c, "BusyUntil");
          });
        if (part == "Busy")
          mine.push_back({ChildText(c, "BusyFrom"), ChildText(c, "BusyUntil"), ChildText(c, "BusyTitle"),
                          ChildText(c, "ItemGUID")});
        if (part == "WorkFrom" || part == "WorkUntil" || part == "WorkDays") workTimes[s.login][part] = NodeText(c);
      }
      r.Status(0);
      continue;
    }
    if (name == "RequestBusy") {
      auto g = groups.find(s.group);
      ThemeServerClient& client = ClientOf(s);
      r.Status(0);
      r.Status(0);
      r.Open("BusyPlan");
      for (xmlNode* c : Children(command)) {
        if (NodeName(c) != "MemberID" || g == groups.end()) continue;
        // The client's role id is translated to the server's, and the login is then found by
        // searching memberRoles for that role. A role this client has no mapping for is left out
        // of the answer.
        const long clientRole = std::atol(NodeText(c).c_str());
        auto role = client.toServer[8].find(clientRole);
        if (role == client.toServer[8].end()) continue;
        std::string login;
        for (const auto& [who, id] : g->second.memberRoles)
          if (id == role->second) login = who;
        r.Open("Member");
        r.Element("ID", clientRole);
        // The working time the member published, when there is one.
        auto work = workTimes.find(login);
        if (work != workTimes.end())
          for (const char* part : {"WorkFrom", "WorkUntil", "WorkDays"})
            if (work->second.count(part)) r.Element(part, work->second.at(part));
        // The times and the title are sent; the item's GUID stays on the server.
        for (const auto& period : busy[login]) {
          r.Open("Busy");
          r.Element("BusyFrom", period[0]);
          r.Element("BusyUntil", period[1]);
          r.Element("BusyTitle", period[2]);
          r.Close("Busy");
        }
        r.Close("Member");
      }
      r.Close("BusyPlan");
      continue;
    }
    // Tells the client which chunks the group already has, as pairs of MD5 and Avail in the order
    // asked. Without a group each is answered with 0.
    if (name == "Available") {
      auto g = groups.find(s.group);
      r.Status(0);
      r.Open("Available");
      r.Element("CmdID", std::atol(ChildText(command, "CmdID").c_str()));
      for (xmlNode* c : Children(command)) {
        if (NodeName(c) != "MD5") continue;
        const std::string digest = FromBase64(Trim(NodeText(c)));
        r.Element("MD5", ToBase64(digest));
        r.Element("Avail", g != groups.end() && g->second.chunks.count(digest) ? 1 : 0);
      }
      r.Close("Available");
      continue;
    }
    if (name == "Nop") {
      r.Status(0);
    } else if (name == "Terminate") {
      // The session is removed after the loop, since s refers into the map and later commands may
      // still use it.
      terminate = true;
    } else if (name == "Unconnected") {
      r.Status(0);
      r.Open("Data");
      r.Element("CmdID", 1);
      for (const auto& [groupName, group] : groups) {
        // An invited login sees the group as well, so that it can go on to sync it and thereby
        // join.
        const bool member = std::count(group.members.begin(), group.members.end(), s.login) > 0;
        const bool invited = std::count(group.invited.begin(), group.invited.end(), s.login) > 0;
        if (!member && !invited) continue;
        r.Open("SVGroup");
        r.Element("GroupName", groupName);
        r.Element("GroupTitle", group.title);
        r.Close("SVGroup");
      }
      r.Close("Data");
    } else if (name == "CreateGroup") {
      const std::string groupName = ChildText(command, "GroupName");
      // The break gives up the rest of the message: after a refused creation no later command is
      // carried out or answered. Refused setups and unknown commands end the loop in the same way.
      if (groupName.empty() || groups.count(groupName)) {
        r.Fatal("A group of this name exists already", 124);
        break;
      }
      Group& g = groups[groupName];
      g.title = ChildText(command, "GroupTitle");
      g.members.push_back(s.login);
      g.flags = std::atol(ChildText(command, "GroupFlags").c_str());
      // The group's role comes first, because AddMemberRole ties the member to it and would
      // otherwise leave that entity out.
      AddGroupRole(g, Trim(ChildText(command, "GroupRoleGUID")), g.title);
      // The creator's role, known by the GUID of the creator's own role record.
      AddMemberRole(g, s.login, Trim(ChildText(command, "RoleGUID")), ChildText(command, "RoleName"),
                    ChildText(command, "RoleDescription"));
      r.Status(0);
    } else if (name == "Invite") {
      // The first Invite element deals with all of them, so the later ones are skipped here.
      if (invitesAnswered) continue;
      invitesAnswered = true;
      // All Invite elements of the request share one status.
      std::vector<std::pair<long, std::string>> refused;
      for (xmlNode* invite : Children(root)) {
        if (NodeName(invite) != "Invite") continue;
        const long cmd = std::atol(ChildText(invite, "CmdID").c_str());
        auto g = groups.find(ChildText(invite, "GroupName"));
        const std::string who = Lower(Trim(ChildText(invite, "Login")));
        if (g == groups.end() || !std::count(g->second.members.begin(), g->second.members.end(), s.login))
          refused.emplace_back(cmd, "You are not a member of this group");
        else if (std::count(g->second.members.begin(), g->second.members.end(), who))
          refused.emplace_back(cmd, "Already a member: " + who);
        else
          g->second.invited.push_back(who);
      }
      if (refused.empty()) {
        r.Status(0);
      } else {
        // The refused invitations are named by the CmdID of their Invite element. Those not named
        // were recorded.
        r.Open("Status");
        r.Element("Code", 1);
        r.Element("CmdID", refused.front().first);
        for (const auto& [cmd, reason] : refused) {
          r.Element("EntityType", 0);
          r.Element("ID", cmd);
          r.Element("Reason", reason);
          r.Element("ErrNo", 140);
        }
        r.Close("Status");
      }
    } else if (name == "SyncSetup") {
      ThemeServerSetup setup{s.login,
                             ChildText(command, "SVGroup"),
                             ChildText(command, "LastSync"),
                             ChildText(command, "NextSync"),
                             ChildText(command, "Role"),
                             ChildText(command, "ThemeInstance"),
                             ChildText(command, "DBInstance"),
                             ChildText(command, "SendHistory"),
                             ChildText(command, "FullSync")};
      // Recorded before the membership check, so a refused setup can be seen by the test too.
      setups.push_back(setup);
      auto g = groups.find(setup.group);
      // An invited login that syncs the group has accepted the invitation.
      if (g != groups.end() && std::count(g->second.invited.begin(), g->second.invited.end(), s.login) &&
          !std::count(g->second.members.begin(), g->second.members.end(), s.login))
        g->second.members.push_back(s.login);
      if (g == groups.end() || !std::count(g->second.members.begin(), g->second.members.end(), s.login)) {
        r.Fatal("You are not a member of " + setup.group, 141);
        break;
      }
      // Set after the check has passed, and before ClientOf is called below, which needs both for
      // its key.
      s.group = setup.group;
      s.instance = setup.themeInstance;
      // Members added by AddGroup or by an invitation have no role yet; it is made at their first
      // setup. Its GUID is derived from group and login, so it comes out the same in every run.
      if (!g->second.memberRoles.count(s.login)) {
        auto account = accounts.find(s.login);
        const std::string name = account != accounts.end() && !account->second.realName.empty()
                                     ? account->second.realName
                                     : s.login;
        AddMemberRole(g->second, s.login, ToBase64(Md5("role:" + setup.group + "/" + s.login)), name, "");
      }
      // A full sync forgets what was delivered but keeps the id mappings, so everything is sent
      // again under the ids the client already has.
      if (setup.fullSync == "1") ClientOf(s).delivered.clear();
      if (lastSyncMode && setup.fullSync != "1") SelectByLastSync(ClientOf(s), g->second, setup);
      r.Status(0);
      r.Open("SyncSetup");
      r.Element("CmdID", std::atol(ChildText(command, "CmdID").c_str()));
      for (long id : g->second.docOrders) r.Element("DocOrder", id);
      r.Close("SyncSetup");
    } else if (name == "Data" && ChildText(command, "CmdID") == "10007") {
      std::vector<ThemeServerDeletion> refusedDeletes;
      for (xmlNode* del : Children(command)) {
        if (NodeName(del) != "Delete") continue;
        ThemeServerDeletion d;
        d.group = s.group;
        d.entityType = std::atol(ChildText(del, "EntityType").c_str());
        d.id = std::atol(ChildText(del, "ID").c_str());
        d.lastMod = ChildText(del, "LastMod");
        d.modifier = std::atol(ChildText(del, "Modifier").c_str());
        d.request = request.ordinal;
        // A refused deletion is reported back and appears neither in the list of deletions nor in
        // the group.
        if (refusedIds.count(d.id)) {
          refusedDeletes.push_back(d);
          continue;
        }
        deletions.push_back(d);
        auto g = groups.find(s.group);
        if (g == groups.end()) continue;
        ThemeServerClient& client = ClientOf(s);
        auto mapped = client.toServer[d.entityType].find(d.id);
        if (mapped == client.toServer[d.entityType].end()) continue;  // never known: accepted
        auto e = g->second.entities.find({d.entityType, mapped->second});
        if (e == g->second.entities.end() || e->second.deleted) continue;
        // The entity is kept and gets a new version, so the other clients receive a Delete for it.
        e->second.deleted = true;
        e->second.version = NextVersion(g->second);
        // The client that deleted it knows already, so the new version is marked as delivered to
        // it.
        client.delivered[e->first] = e->second.version;
      }
      if (refusedDeletes.empty()) {
        r.Status(0);
      } else {
        r.Open("Status");
        r.Element("Code", 1);
        r.Element("CmdID", 10007);
        for (const ThemeServerDeletion& d : refusedDeletes) {
          r.Element("EntityType", d.entityType);
          r.Element("ID", d.id);
          r.Element("Reason", "Refused by the test server");
          r.Element("ErrNo", 150);
        }
        r.Close("Status");
      }
    } else if (name == "GetKey") {
      const std::string theme = ChildText(command, "Theme");
      auto g = groups.find(theme);
      // A group that does not exist and one the login does not belong to get the same answer.
      if (g == groups.end() || !std::count(g->second.members.begin(), g->second.members.end(), s.login)) {
        r.Open("Status");
        r.Element("Code", 1);
        r.Element("CmdID", std::atol(ChildText(command, "CmdID").c_str()));
        r.Element("EntityType", 9);
        r.Element("ID", 0);
        r.Element("Reason", "Not a member of " + theme);
        r.Element("ErrNo", 141);
        r.Close("Status");
      } else {
        r.Status(0);
        r.Open("GetKey");
        r.Element("CmdID", std::atol(ChildText(command, "CmdID").c_str()));
        r.Element("Auth", ThemeServer::OnlineKeyFor(theme, s.login));
        r.Close("GetKey");
      }
    } else {
      r.Fatal("Unknown command " + name, 12345);
      break;
    }
  }
  // After this line s must not be used. The key is a copy taken from the message, so erasing by it
  // is fine.
  if (terminate) sessions.erase(key);
  r.Close("SVMessage");
  return r.Text();
}

namespace {

// Columns that hold ids of other entities, and the entity type of each.
long ReferenceType(const std::string& column) {
  // Gives 0 for a column that holds plain data, which is then passed on without translation.
  static const std::map<std::string, long> kinds = {
      {"ArtID1", 1}, {"ArtID2", 1}, {"ArtID", 1}, {"RoleID", 8}, {"RoleParent", 8},
      {"CatID", 4}, {"CatParent", 4}, {"CatSynonym", 4}};
  auto it = kinds.find(column);
  return it == kinds.end() ? 0 : it->second;
}

// The entity type a column of an entity of the type refers to (0: none). A group
// role's "Group" and "Member" are roles: the server knows them by its ids and each
// client by its own, as every reference.
long ReferenceType(long type, const std::string& column) {
  // The order counts: type 16 is decided by its own two columns, and the ArtID of an article is no
  // reference, although the same name is one in other types.
  if (type == 16) return column == "Group" || column == "Member" ? 8 : 0;
  if (type == 1 && column == "ArtID") return 0;
  return ReferenceType(column);
}

// Roles below 100 and categories below 1000 (the task priorities, the document
// states) are built into every database: every theme has them under the same ids.
bool IsBuiltIn(long type, long id) {
  // An id of 0 means no reference and is dealt with by the callers. Role 99 is built in and role
  // 100 is not; category 100 is built in by this rule, which HandleGetData has to allow for.
  return id > 0 && ((type == 8 && id < 100) || (type == 4 && id < 1000));
}

// The order in which a client receives the types.
int TypeRank(long type) {
  // Roles go first because entities name them as creator and modifier, then categories, articles
  // and their documents. Types not listed get rank 9 and come last.
  static const long order[] = {8, 16, 4, 1, 14, 2, 5, 7, 10};
  for (int i = 0; i < 9; ++i)
    if (order[i] == type) return i;
  return 9;
}

}  // namespace

namespace {

// Seconds of a "yyyy-MM-dd HH:mm:ss" text on a clock of its own (-1 when unreadable).
long long NaiveSeconds(const std::string& text) {
  // The text is read as if it were UTC. The result is no real point in time, but the difference of
  // two such values is right for two times of the same clock.
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return -1;
  // The tm structure counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm));
}

}  // namespace

void ThemeServer::Impl::SelectByLastSync(ThemeServerClient& client, ThemeServerGroup& g,
                                         const ThemeServerSetup& setup) {
  const long long last = NaiveSeconds(setup.lastSync), next = NaiveSeconds(setup.nextSync);
  if (last < 0 || next < 0) return;  // no LastSync: everything not delivered yet
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // If the client's last sync was at 10:00 and this one is at 10:05 by its clock, and the server's
  // clock shows 12:00, then what changed since 11:55 is selected.
  const long long since = now - (next - last);
  for (const auto& [key, e] : g.entities) {
    // The comparison includes the second of the last sync itself. Older entities are marked as
    // delivered even if this client never received them, so the times alone decide here.
    if (g.versionTimes[e.version] >= since)
      client.delivered.erase(key);
    else
      client.delivered[key] = e.version;
  }
}

void ThemeServer::Impl::Confirm(Session& s) {
  // Called for a status of 0 and at the start of each GetData. The greater version is kept, so a
  // late confirmation does not undo a newer version the client has sent itself in the meantime.
  ThemeServerClient& client = ClientOf(s);
  for (const ThemeServerPending& p : s.pending) {
    long& have = client.delivered[{p.type, p.id}];
    have = std::max(have, p.version);
  }
  s.pending.clear();
}

void ThemeServer::Impl::HandleMap(Session& s, xmlNode* map) {
  // The elements are read in order and their values carried along: EntityType holds for all that
  // follow, and each TmpID or OldID is completed by the ID after it. TmpID 105 with ID 7 maps
  // server id 105 to client id 7.
  ThemeServerClient& client = ClientOf(s);
  long type = 0, serverId = 0;
  bool temporary = true;
  for (xmlNode* c : Children(map)) {
    const std::string n = NodeName(c);
    const long value = std::atol(NodeText(c).c_str());
    if (n == "EntityType") {
      type = value;
    } else if (n == "TmpID") {
      serverId = value;
      temporary = true;
    } else if (n == "OldID") {
      // The client had no entity of the id it was sent: find which server id that was.
      serverId = 0;
      temporary = false;
      for (const auto& [sid, cid] : client.toClient[type])
        if (cid == value) serverId = sid;
    } else if (n == "ID") {
      if (type == 9 || serverId == 0) continue;
      // If the entity had another client id before, its reverse entry is removed, or the old id
      // would go on pointing to this entity.
      auto old = client.toClient[type].find(serverId);
      if (old != client.toClient[type].end()) client.toServer[type].erase(old->second);
      client.toClient[type][serverId] = value;
      client.toServer[type][value] = serverId;
      (void)temporary;
    }
  }
}

void ThemeServer::Impl::HandleQuickSetup(Session& s, xmlNode* setup) {
  // Both are taken over before ClientOf is called, as they form its key. Empty ones leave the
  // session's values as they are.
  if (!ChildText(setup, "ThemeInstance").empty()) s.instance = ChildText(setup, "ThemeInstance");
  if (!ChildText(setup, "SVGroup").empty()) s.group = ChildText(setup, "SVGroup");
  ThemeServerClient& client = ClientOf(s);
  for (xmlNode* order : Children(setup)) {
    if (NodeName(order) == "ChunkOrder") {
      // The digest is noted as raw bytes, the form in which the chunks are keyed; the next GetData
      // sends them.
      s.chunkOrders.push_back(FromBase64(Trim(NodeText(order))));
      continue;
    }
    if (NodeName(order) != "EntityOrder") continue;
    const long type = std::atol(ChildText(order, "EntityType").c_str());
    // The id stands as text content after EntityType.
    long id = 0;
    // An order with EntityType 1 followed by the bare text 7 gives id 7. If there are several text
    // nodes, the last one counts.
    for (xmlNode* t = order->children; t; t = t->next)
      if (t->type == XML_TEXT_NODE) id = std::atol(reinterpret_cast<const char*>(t->content));
    if (type == 9) {
      client.themeRecordOrdered = true;
      continue;
    }
    // A document is known by its article.
    const long mapType = type == 14 ? 1 : type;
    auto mapped = client.toServer[mapType].find(id);
    // An id without a mapping is taken as the server's own, so a client may order an entity it has
    // not given an id yet.
    const long serverId = mapped == client.toServer[mapType].end() ? id : mapped->second;
    // Forgetting the delivery is all that is needed: the entity is due again at the next GetData.
    client.delivered.erase({type, serverId});
  }
}

void ThemeServer::Impl::HandleModifies(Session& s, xmlNode* data, Reply& r) {
  // Each Modify is accepted or refused on its own, and the good ones stay stored when others fail.
  // Ids come in as the client's and are stored as the server's.
  auto g = groups.find(s.group);
  ThemeServerClient& client = ClientOf(s);
  struct Refused {
    long type, id;
    std::string reason;
  };
  std::vector<Refused> refused;
  for (xmlNode* modify : Children(data)) {
    if (NodeName(modify) != "Modify" || g == groups.end()) continue;
    ThemeServerGroup& group = g->second;
    const long type = std::atol(ChildText(modify, "EntityType").c_str());
    const long clientId = std::atol(ChildText(modify, "ID").c_str());
    // Noted before any check, so refused changes appear in ReceivedModifies as well.
    modifies.push_back(std::to_string(type) + "/" + std::to_string(clientId));
    if (type == 11) continue;  // per-member values: nothing the others receive
    if (refusedIds.count(clientId)) {
      refused.push_back(Refused{type, clientId, "Refused by the test server"});
      continue;
    }
    // Translates a client id to the server's and returns false when it is unknown, which refuses
    // the whole Modify.
    auto toServer = [&](long refType, long id, long* out) {
      // Roles below 100 and categories below 1000 are the built-in ones every theme has.
      if (id == 0 || IsBuiltIn(refType, id)) {
        *out = id;
        return true;
      }
      auto it = client.toServer[refType].find(id);
      if (it != client.toServer[refType].end()) {
        *out = it->second;
        return true;
      }
      // A role the client never sent, while the member's own role (known to the
      // server by the GUID its group was created with) has not reached the client
      // yet: the member's own role, which the client writes as creator and modifier
      // of what it publishes before it has received anything.
      auto own = group.memberRoles.find(s.login);
      if (refType == 8 && own != group.memberRoles.end() && !client.toClient[8].count(own->second)) {
        *out = own->second;
        return true;
      }
      return false;
    };
    ThemeServerEntity incoming;
    incoming.type = type;
    std::string problem;
    for (xmlNode* c : Children(modify)) {
      const std::string n = NodeName(c);
      const std::string text = NodeText(c);
      if (n == "EntityType" || n == "ID") continue;
      if (n == "GUID") {
        incoming.guid = Trim(text);
      } else if (n == "CreationDate") {
        incoming.created = text;
      } else if (n == "LastMod") {
        incoming.lastMod = text;
      } else if (n == "Creator" || n == "Modifier") {
        long server = 0;
        // A role that names itself as its creator or modifier has no server id yet. This is no
        // error; the value stays 0 and is filled in below once the id is known.
        if (!toServer(8, std::atol(text.c_str()), &server) && !(type == 8 && std::atol(text.c_str()) == clientId))
          problem = "Unknown role " + text;
        (n == "Creator" ? incoming.creator : incoming.modifier) = server;
      } else if (n == "Chunk-MD5") {
        // The element is repeated, once for each chunk. The digests are joined with commas in
        // their order, and HandleGetData takes the list apart again.
        std::string& list = incoming.columns[n];
        list += (list.empty() ? "" : ",") + Trim(text);
      } else if (type == 10 && n == "ModEntityID") {
        incoming.columns[n] = text;  // translated below, once the entity type is known
      } else if (const long ref = ReferenceType(type, n)) {
        long server = 0;
        if (!toServer(ref, std::atol(text.c_str()), &server)) problem = "Unknown reference " + n + " " + text;
        incoming.columns[n] = std::to_string(server);
      } else {
        incoming.columns[n] = text;
      }
    }
    // Done after the loop because the type that tells which mapping to use may stand behind the id
    // in the message.
    if (type == 10) {
      long server = 0;
      const long refType = std::atol(incoming.columns["ModEntityType"].c_str());
      if (!toServer(refType, std::atol(incoming.columns["ModEntityID"].c_str()), &server))
        problem = "Unknown entity of a change record";
      incoming.columns["ModEntityID"] = std::to_string(server);
    }
    // A single unknown reference keeps the entity from being stored. With several, the reason
    // names the last one found.
    if (!problem.empty()) {
      refused.push_back(Refused{type, clientId, problem});
      continue;
    }
    long serverId = 0;
    if (type == 14) {
      // A document is known by its article.
      long article = 0;
      if (!toServer(1, clientId, &article) || article == 0) {
        refused.push_back(Refused{type, clientId, "Unknown article of a document"});
        continue;
      }
      // Store replaces the whole entity, so the old GUID is carried over when the message brings
      // none.
      auto before = group.entities.find({14, article});
      incoming.id = article;
      if (incoming.guid.empty() && before != group.entities.end()) incoming.guid = before->second.guid;
      incoming.version = NextVersion(group);
      // The sender has this version already; marking it as delivered keeps it from being sent
      // back.
      client.delivered[{14, article}] = group.Store(incoming).version;
      continue;
    }
    // The entity is looked for by the client's mapping, then by its GUID, and gets a new id when
    // both fail. The GUID lets a second member, or a client that lost its mapping, reach the same
    // entity instead of creating another.
    auto mapped = client.toServer[type].find(clientId);
    if (mapped != client.toServer[type].end()) {
      serverId = mapped->second;
    } else if (!incoming.guid.empty()) {
      serverId = group.FindByGuid(type, incoming.guid);
    }
    if (serverId == 0) serverId = group.nextId++;
    auto before = group.entities.find({type, serverId});
    const bool creatorKnown = before != group.entities.end() && before->second.id != 0;
    // Completes the role that named itself above, now that its id is settled.
    if (type == 8 && incoming.creator == 0) incoming.creator = serverId;
    if (type == 8 && incoming.modifier == 0) incoming.modifier = serverId;
    incoming.id = serverId;
    if (creatorKnown && incoming.guid.empty()) incoming.guid = before->second.guid;
    incoming.version = NextVersion(group);
    const ThemeServerEntity& stored = group.Store(incoming);
    // Both directions of the mapping and the delivered version are set together, so later
    // references to the client's id resolve and the entity is not sent back to its sender.
    client.toServer[type][clientId] = serverId;
    client.toClient[type][serverId] = clientId;
    client.delivered[{type, serverId}] = stored.version;
  }
  if (refused.empty()) {
    r.Status(0);
    return;
  }
  r.Open("Status");
  r.Element("Code", 1);
  r.Element("CmdID", 10004);
  for (const Refused& f : refused) {
    r.Element("EntityType", f.type);
    r.Element("ID", f.id);
    r.Element("Reason", f.reason);
    r.Element("ErrNo", 150);
  }
  r.Close("Status");
}

void ThemeServer::Impl::HandleGetData(Session& s, Reply& r) {
  // Asking for data counts as confirmation of the last reply. If the same message refused it with
  // a status before, the list is empty by now and nothing is confirmed.
  Confirm(s);
  auto g = groups.find(s.group);
  if (g == groups.end()) return;
  ThemeServerGroup& group = g->second;
  ThemeServerClient& client = ClientOf(s);
  // Pointers into the group's map; they hold because nothing is added to or removed from it until
  // they have been used.
  std::vector<const ThemeServerEntity*> due;
  for (const auto& [key, e] : group.entities) {
    auto have = client.delivered.find(key);
    if (have != client.delivered.end() && have->second >= e.version) continue;
    due.push_back(&e);
  }
  // The sort is stable and the map is ordered by type and id, so entities of one type keep the
  // order of their ids.
  std::stable_sort(due.begin(), due.end(), [](const ThemeServerEntity* a, const ThemeServerEntity* b) {
    return TypeRank(a->type) < TypeRank(b->type);
  });
  auto mappedId = [&](long type, long serverId, long* out) {
    // (The server's own entities take ids from 100 on: a category among them is none
    // of the built-in ones.)
    if (serverId == 0 || (IsBuiltIn(type, serverId) && !group.entities.count({type, serverId}))) {
      *out = serverId;
      return true;
    }
    // False means the client has not yet reported an id for this entity through a Map or sent it
    // itself.
    auto it = client.toClient[type].find(serverId);
    if (it == client.toClient[type].end()) return false;
    *out = it->second;
    return true;
  };
  std::vector<std::string> items;
  std::string themeRecord;
  // The group's record is sent once for each order and is not tracked through pending, so it goes
  // again just when ordered again.
  if (client.themeRecordOrdered) {
    client.themeRecordOrdered = false;
    if (group.guid.empty()) group.guid = ToBase64(Md5("group:" + g->first));
    Reply m;
    m.Open("Modify");
    m.Element("EntityType", 9);
    m.Element("GUID", group.guid);
    m.Element("GroupName", g->first);
    m.Element("GroupTitle", group.title);
    m.Element("InvitationOnly", 0);
    m.Element("GroupFlags", group.flags < 0 ? 0 : group.flags);
    m.Close("Modify");
    items.push_back(m.Text());
  }
  for (const ThemeServerEntity* e : due) {
    // What does not fit stays undelivered and is due again at the next GetData. A client therefore
    // has to ask until nothing more comes.
    if (static_cast<int>(items.size()) >= batchSize * dataPerReply) break;
    long clientId = 0;
    const bool known = mappedId(e->type == 14 ? 1 : e->type, e->id, &clientId);
    if (e->type == 14 && !known) continue;  // its article first
    if (e->deleted) {
      if (!known) {
        // The client never had the entity, so there is nothing to delete; it is marked at once
        // without waiting for a confirmation.
        client.delivered[{e->type, e->id}] = e->version;  // nothing to take back
        continue;
      }
      Reply d;
      d.Open("Delete");
      d.Element("EntityType", e->type);
      d.Element("ID", clientId);
      d.Close("Delete");
      items.push_back(d.Text());
      // Noted with the version that was sent. If the entity changes before the confirmation, its
      // newer version stays due.
      s.pending.push_back(ThemeServerPending{e->type, e->id, e->version});
      continue;
    }
    // References the client cannot know yet: the entity waits.
    bool ready = true;
    std::map<std::string, long> translated;
    for (const auto& [name, text] : e->columns) {
      long ref = ReferenceType(e->type, name);
      // In a change record the referred type stands in another column, so the name of this one is
      // not enough.
      if (e->type == 10 && name == "ModEntityID") ref = std::atol(e->Column("ModEntityType").c_str());
      if (!ref) continue;
      long id = 0;
      if (!mappedId(ref, std::atol(text.c_str()), &id)) ready = false;
      translated[name] = id;
    }
    long creator = 0, modifier = 0;
    // A role may be its own creator. It is sent although its client id is unknown, and Creator and
    // Modifier are left out, since their values stay 0.
    const bool self = e->type == 8;
    if (!mappedId(8, e->creator, &creator) && !(self && e->creator == e->id)) ready = false;
    if (!mappedId(8, e->modifier, &modifier) && !(self && e->modifier == e->id)) ready = false;
    // Nothing is marked, so the entity is looked at again at the next GetData, when the client has
    // reported the ids of what it received in this one.
    if (!ready) continue;
    Reply m;
    m.Open("Modify");
    m.Element("EntityType", e->type);
    // A known entity goes under the client's id. An unknown one carries the server's id as TmpID,
    // which the client returns in a Map with the id it chose.
    if (known)
      m.Element("ID", clientId);
    else
      m.Element("TmpID", e->id);
    if (!e->guid.empty()) m.Element("GUID", e->guid);
    if (!e->created.empty()) m.Element("CreationDate", e->created);
    if (creator) m.Element("Creator", creator);
    if (!e->lastMod.empty()) m.Element("LastMod", e->lastMod);
    if (modifier) m.Element("Modifier", modifier);
    for (const auto& [name, text] : e->columns) {
      auto t = translated.find(name);
      // Holds the joined list, which is written as separate elements after this loop.
      if (name == "Chunk-MD5") continue;
      if (t != translated.end())
        m.Element(name.c_str(), t->second);
      else
        m.Element(name.c_str(), text);
    }
    const std::string list = e->Column("Chunk-MD5");
    // For "A,B" the first round writes A and sets at to 2; the second finds no comma, takes the
    // size 3 as the end, writes B and sets at to 4, which ends the loop.
    for (size_t at = 0; !list.empty() && at <= list.size();) {
      const size_t comma = std::min(list.find(',', at), list.size());
      m.Element("Chunk-MD5", list.substr(at, comma - at));
      at = comma + 1;
    }
    // A member's role carries the member's account; the member's own role tells the
    // member so.
    auto own = group.memberRoles.find(s.login);
    // Here own is the role of the login of this session, so the same entity carries IsYours for
    // one member and not for the others.
    if (e->type == 8 && own != group.memberRoles.end() && own->second == e->id) m.Element("IsYours", 1);
    if (e->type == 8 && std::any_of(group.memberRoles.begin(), group.memberRoles.end(),
                                    [&](const auto& member) { return member.second == e->id; }))
      m.Element("AccountID", 1000 + e->id);
    m.Close("Modify");
    items.push_back(m.Text());
    s.pending.push_back(ThemeServerPending{e->type, e->id, e->version});
  }
  // Added after the limit on items, so grants are not held back. One whose article has no client
  // id is dropped, as the list is cleared below.
  for (long id : s.grantedMasters) {
    long clientId = 0;
    if (mappedId(1, id, &clientId)) items.push_back("<SendMaster>" + std::to_string(clientId) + "</SendMaster>\r\n");
  }
  s.grantedMasters.clear();
  std::string out;
  // Ordered chunks go in a Data command of their own before the entities and do not count towards
  // the batch limit. Digests the group does not have are left out.
  if (!s.chunkOrders.empty()) {
    out += "<Data>\r\n<CmdID>" + std::to_string(s.nextCmd++) + "</CmdID>\r\n";
    for (const std::string& digest : s.chunkOrders) {
      auto c = group.chunks.find(digest);
      if (c == group.chunks.end()) continue;
      std::string data = c->second;
      // One bit pattern in the middle byte is turned over while size and stated digest stay right,
      // so a client can notice it just by computing the digest itself.
      if (corruptChunks && !data.empty()) data[data.size() / 2] ^= 0x55;
      Reply k;
      k.Open("Chunk");
      k.Element("Chunk-MD5", ToBase64(digest));
      k.Element("ChunkSize", static_cast<long>(data.size()));
      k.Element("ChunkData", ToBase64(data));
      k.Close("Chunk");
      out += k.Text();
    }
    out += "</Data>\r\n";
    s.chunkOrders.clear();
  }
  // Five items with a batch size of 2 make Data commands of 2, 2 and 1 items, each with a CmdID of
  // its own. With no items at all nothing is written.
  for (size_t i = 0; i < items.size(); i += batchSize) {
    out += "<Data>\r\n<CmdID>" + std::to_string(s.nextCmd++) + "</CmdID>\r\n";
    for (size_t j = i; j < items.size() && j < i + batchSize; ++j) out += items[j];
    out += "</Data>\r\n";
  }
  r.Raw(out);
}

// The login is lowered here, because sessions look their plans up in lower case.
void ThemeServer::AddBusy(const std::string& login, const std::string& from, const std::string& until,
                          const std::string& title) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->busy[Lower(login)].push_back({from, until, title, ""});
}

// The article is named by its server id. An empty string means that nobody holds its master
// location or that the group does not exist.
std::string ThemeServer::MasterOf(const std::string& group, long articleId) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto g = m_impl->groups.find(group);
  if (g == m_impl->groups.end()) return {};
  auto it = g->second.masters.find(articleId);
  return it == g->second.masters.end() ? std::string() : it->second;
}

// Returns copies, deleted entities included, in the order of type and id.
std::vector<ThemeServerEntity> ThemeServer::Entities(const std::string& group) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::vector<ThemeServerEntity> out;
  auto g = m_impl->groups.find(group);
  if (g != m_impl->groups.end())
    for (const auto& [key, e] : g->second.entities) out.push_back(e);
  return out;
}

// An id of 0 draws the next free one. A given id moves the counter past it: after 250 the next new
// entity gets at least 251. The new version makes the entity due for every client, and a missing
// group is created.
long ThemeServer::PutEntity(const std::string& group, ThemeServerEntity entity) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  ThemeServerGroup& g = m_impl->groups[group];
  if (entity.id == 0) entity.id = g.nextId++;
  g.nextId = std::max(g.nextId, entity.id + 1);
  entity.version = NextVersion(g);
  g.Store(entity);
  return entity.id;
}

// Marks the entity and raises its version like a client's deletion, but no client is noted as
// knowing, so each that has it is sent a Delete.
void ThemeServer::DeleteEntity(const std::string& group, long type, long id) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  ThemeServerGroup& g = m_impl->groups[group];
  auto e = g.entities.find({type, id});
  if (e == g.entities.end()) return;
  e->second.deleted = true;
  e->second.version = NextVersion(g);
}

// A login can have several theme instances; the first whose record knows the entity answers. 0
// means none does.
long ThemeServer::ClientId(const std::string& group, const std::string& login, long type, long serverId) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  const std::string prefix = group + "|" + Lower(login) + "|";
  for (const auto& [key, client] : m_impl->clients) {
    if (key.rfind(prefix, 0) != 0) continue;
    auto t = client.toClient.find(type);
    if (t == client.toClient.end()) continue;
    auto it = t->second.find(serverId);
    if (it != t->second.end()) return it->second;
  }
  return 0;
}

// Both values are raised to at least 1, since HandleGetData steps through its items by the batch
// size and would not advance with 0.
void ThemeServer::SetBatch(int n, int m) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->batchSize = std::max(1, n);
  m_impl->dataPerReply = std::max(1, m);
}

// The login is looked up as given, so it must be in lower case, the form under which plans are
// stored.
std::vector<std::vector<std::string>> ThemeServer::BusyOf(const std::string& login) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->busy.find(login);
  return it == m_impl->busy.end() ? std::vector<std::vector<std::string>>() : it->second;
}

std::map<std::string, std::string> ThemeServer::WorkTimeOf(const std::string& login) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->workTimes.find(login);
  return it == m_impl->workTimes.end() ? std::map<std::string, std::string>() : it->second;
}

// Replaces all parts of the working time at once, whereas a client's BusyPlan changes the single
// parts it names.
void ThemeServer::SetWorkTime(const std::string& login, const std::map<std::string, std::string>& parts) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->workTimes[login] = parts;
}

void ThemeServer::SetLastSyncMode(bool on) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->lastSyncMode = on;
}

int ThemeServer::Searches() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->searches;
}

double ThemeServer::CpuSeconds() const { return static_cast<double>(m_impl->cpuNanoseconds.load()) / 1e9; }

int ThemeServer::ChunksReceived() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->chunksReceived;
}

void ThemeServer::SetCorruptChunks(bool on) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->corruptChunks = on;
}

// Replaces the former set, so an empty one ends the refusals.
void ThemeServer::RefuseItems(const std::set<long>& clientIds) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->refusedIds = clientIds;
}

std::vector<std::string> ThemeServer::ReceivedModifies() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->modifies;
}

// With TLS and no certificate given, the test certificates are used. The server is created last,
// since its handlers reach the whole Impl through the bare pointer.
ThemeServer::ThemeServer(bool tls, const std::string& certFile, const std::string& keyFile) : m_impl(new Impl) {
  m_impl->tls = tls;
  std::string cert = certFile, key = keyFile;
  if (tls && cert.empty()) {
    cert = MakeTestCertificates().serverCert;
    key = MakeTestCertificates().serverKey;
  }
  Impl* impl = m_impl.get();
  m_impl->server = std::make_unique<LoopbackServer>([impl](LoopbackServer::Connection& c) { impl->Serve(c); },
                                                    tls ? cert : "", tls ? key : "");
}

// Ends the server while the rest of Impl still exists, because the handlers work on it.
ThemeServer::~ThemeServer() { m_impl->server.reset(); }

int ThemeServer::Port() const { return m_impl->server->Port(); }
std::string ThemeServer::HostPort() const { return "127.0.0.1:" + std::to_string(Port()); }
std::string ThemeServer::Url() const { return (m_impl->tls ? "https://" : "http://") + HostPort(); }

void ThemeServer::AddAccount(const std::string& login, const std::string& password, const std::string& realName) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Replaces an account of the same login. The digest is what an account request by a client would
  // have brought.
  m_impl->accounts[Lower(login)] = Impl::Account{Md5(password), realName};
}

bool ThemeServer::HasAccount(const std::string& login) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->accounts.count(Lower(login)) > 0;
}

std::string ThemeServer::AccountDigest(const std::string& login) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->accounts.find(Lower(login));
  return it == m_impl->accounts.end() ? std::string() : it->second.digest;
}

// The members get no role here; it is made at their first SyncSetup. A second call keeps the
// group's role and adds to the members.
void ThemeServer::AddGroup(const std::string& name, const std::string& title, const std::vector<std::string>& members) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  Impl::Group& g = m_impl->groups[name];
  g.title = title;
  m_impl->AddGroupRole(g, ToBase64(Md5("group-role:" + name)), title);
  for (const std::string& m : members) g.members.push_back(Lower(m));
}

bool ThemeServer::HasGroup(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->groups.count(name) > 0;
}

std::vector<std::string> ThemeServer::GroupMembers(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->groups.find(name);
  return it == m_impl->groups.end() ? std::vector<std::string>() : it->second.members;
}

std::vector<std::string> ThemeServer::GroupInvited(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->groups.find(name);
  return it == m_impl->groups.end() ? std::vector<std::string>() : it->second.invited;
}

std::string ThemeServer::GroupTitle(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->groups.find(name);
  return it == m_impl->groups.end() ? std::string() : it->second.title;
}

long ThemeServer::GroupFlags(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->groups.find(name);
  return it == m_impl->groups.end() ? -1 : it->second.flags;
}

void ThemeServer::SetGzipReplies(bool on) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->gzipReplies = on;
}

void ThemeServer::SetChallengeWithZero(bool on) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->challengeWithZero = on;
}

void ThemeServer::SetSendServerVersion(bool on) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->sendServerVersion = on;
}

void ThemeServer::SetDocOrders(const std::string& group, const std::vector<long>& ids) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->groups[group].docOrders = ids;
}

std::vector<ThemeServerSetup> ThemeServer::Setups() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->setups;
}

std::vector<ThemeServerDeletion> ThemeServer::Deletions() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->deletions;
}

void ThemeServer::AddFault(const ThemeServerFaultRule& rule) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->faults.push_back(rule);
}

// The cast picks the state part of Impl, and the copy is complete in itself, so later requests do
// not change it.
std::shared_ptr<const ThemeServerState> ThemeServer::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return std::make_shared<ThemeServerState>(static_cast<const ThemeServerState&>(*m_impl));
}

void ThemeServer::Restore(const std::shared_ptr<const ThemeServerState>& state) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The sessions and id mappings go back as well, so a session opened since the snapshot is
  // unknown afterwards.
  static_cast<ThemeServerState&>(*m_impl) = *state;
}

std::vector<ThemeServerRequest> ThemeServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->requests;
}

// A start beyond the end is cut to the size and gives an empty list.
std::vector<ThemeServerRequest> ThemeServer::Requests(size_t from) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  const auto& all = m_impl->requests;
  return std::vector<ThemeServerRequest>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                         all.end());
}

size_t ThemeServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->requests.size();
}

bool ThemeServer::ReplyAltered(int ordinal) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->altered.count(ordinal) > 0;
}

// Replies exchanged by a fault are looked for first, then those sent as made. The text is the XML
// before compression, delay or truncation; an empty string means none was recorded.
std::string ThemeServer::SentReply(int ordinal) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto it = m_impl->sent.find(ordinal);
  if (it != m_impl->sent.end()) return it->second;
  auto made = m_impl->replies.find(ordinal);
  return made == m_impl->replies.end() ? std::string() : made->second;
}

std::vector<std::string> ThemeServer::Commands() const {
  std::vector<std::string> out;
  // Works on the copy that Requests returns, which takes the mutex itself, so it must not be held
  // here.
  for (const ThemeServerRequest& r : Requests()) out.push_back(r.command);
  return out;
}

int ThemeServer::Connections() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->connections;
}

int ThemeServer::ParseFailures() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->parseFailures;
}

int ThemeServer::AuthFailures() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->authFailures;
}

bool GunzipWhole(const std::string& in, std::string* out) {
  z_stream z{};
  // With 16 added to the window bits zlib accepts the gzip format alone.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buffer[65536];
  int rc = Z_OK;
  // Runs until the stream ends or zlib reports something else than Z_OK. A stream cut short ends
  // it too, since inflate returns an error once it can make no progress.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // Output is appended piece by piece, so after a failure the string holds what was unpacked
    // until then.
    out->append(buffer, sizeof buffer - z.avail_out);
  }
  // The stream must have reached its end with no input left over; bytes behind it make the result
  // false.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace kel::test
