// A theme of 10,000 articles and 100 documents of 1 MB each goes from one client to
// the test theme server on loopback (publish and sync until quiet) and back into a
// second client (join, fetch every document, sync until quiet). Against it, the limit:
// the same bytes the two clients sent, plus the document bytes they received, copied
// over a loopback socket.
//
// Run by hand: build with -DKELMIR_BENCH=ON, then build/bin/sync_bench (it makes its
// own KELMIR_ROOT). It prints articles per second, MB per second and the ratio to the
// loopback copy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelmirshare/datamanager/ArticleEx.h"
#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/ManagerEx.h"
#include "kelmirshare/datamanager/Theme.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/sync/SyncSession.h"
#include "platform/paths/PathText.h"
#include "tests/peers/themeserver/ThemeServer.h"

namespace {

using namespace QelDataMan;
using Clock = std::chrono::steady_clock;

constexpr int kArticles = 10000;
constexpr int kDocuments = 100;
constexpr size_t kDocumentBytes = 1024 * 1024;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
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

}  // namespace

int main() {
  char root[] = "/tmp/sync-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KELMIR_ROOT", root, 1);
  setenv("HOME", root, 1);
  WriteAppLong(u"Options", u"UseSSL", 0);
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

  auto start = Clock::now();
  {
    MSyncSession session(&a.man);
    session.BeginOperation();
    session.CreateServerGroup();
    session.SetInitialSync(true);
    if (!session.SyncThemeLoop(-1)) return 2;
  }
  if (!a.SyncUntilQuiet()) return 3;
  const double up = Seconds(start);
  size_t requestBytes = 0;
  for (const auto& r : peer.Requests()) requestBytes += r.body.size();

  peer.AddGroup("bench", "Bench", {"max@example.com"});
  Client b(std::string(root) + "/b", peer.HostPort(), u"max@example.com", u"other");
  b.man.PutThemeSetting(8, 1L);
  start = Clock::now();
  {
    MSyncSession session(&b.man);
    session.BeginOperation();
    session.PrepareJoinedTheme();
    if (!session.SyncThemeLoop(-1)) return 4;
  }
  if (!b.SyncUntilQuiet()) return 5;
  const double down = Seconds(start);
  size_t allRequestBytes = 0;
  for (const auto& r : peer.Requests()) allRequestBytes += r.body.size();

  const double mb = static_cast<double>(kDocuments) * static_cast<double>(kDocumentBytes) / (1024.0 * 1024.0);
  // The limit: what the clients sent, and the documents' bytes coming down once more.
  const size_t limitBytes = allRequestBytes + static_cast<size_t>(kDocuments) * kDocumentBytes;
  const double limit = LoopbackCopy(limitBytes);
  std::printf("upload:   %.1f s, %.0f articles/s, %.1f MB/s of documents (requests %.1f MB)\n", up, kArticles / up,
              mb / up, static_cast<double>(requestBytes) / 1048576.0);
  std::printf("download: %.1f s, %.0f articles/s, %.1f MB/s of documents\n", down, kArticles / down, mb / down);
  std::printf("loopback copy of %.1f MB: %.3f s (%.0f MB/s)\n", static_cast<double>(limitBytes) / 1048576.0, limit,
              static_cast<double>(limitBytes) / 1048576.0 / limit);
  std::printf("ratio (both syncs / loopback copy): %.0f\n", (up + down) / limit);
  std::filesystem::remove_all(root);
  return 0;
}
