// Support for the tests of the update program and the setup library: an update site
// over TLS on 127.0.0.1 (trusted through the test certificate authority), signatures
// made with the tests' private key (made by the build; its public half is built into
// the tests' copy of the programs), zip archives, and the leftovers of a run.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atl/AtlDialog.h"
#include "platform/win/Module.h"
#include "platform/win/Window.h"
#include "tests/support/NetTestSupport.h"

namespace kel::test {

// The update site speaks TLS with the test certificate authority's server
// certificate; a test trusts that authority (kel::SetInternetTestCaFile) while it runs.
//
// An Ed25519 signature of the bytes by the tests' key.
std::string Sign(const std::string& bytes);

// A zip archive (bytes) of the entries in order.
struct ZipEntry {
  std::string name;
  std::string data;
};
std::string MakeZip(const std::vector<ZipEntry>& entries);

// The update site: each path answers with what the test put there; any other path
// answers 404. Every request's path is recorded.
class UpdateSite {
 public:
  enum class Kind {
    whole,      // the body with its length
    truncated,  // a length larger than the body; the connection ends after the body
    stalled     // the first half of the body, then nothing until the client goes
  };
  UpdateSite();
  ~UpdateSite();

  // The address of a path ("/kelmir/..."), https.
  std::string Url(const std::string& path) const { return m_server->Url(path); }
  // Puts a file (and, signed, its signature at path + ".sig").
  void Put(const std::string& path, const std::string& body, Kind kind = Kind::whole);
  void PutSigned(const std::string& path, const std::string& body, Kind kind = Kind::whole);
  // Paths requested so far, in order.
  std::vector<std::string> Requested() const;

 private:
  struct File {
    std::string body;
    Kind kind;
  };
  mutable std::mutex m_mutex;
  std::map<std::string, File> m_files;
  std::unique_ptr<LoopbackHttpServer> m_server;
};

// A Debian package (bytes) of this name and version, holding one file with the
// content (made by dpkg-deb).
std::string MakeDeb(const std::string& name, const std::string& version, const std::string& content);

// Frames of the system's programs in this process: the class (by default the client's
// "QEL_MainFrame", or the manager's "QEL_ThemeFrame") registered with the test's
// procedure while the object lives; Create makes one frame (a top-level window, which
// the window layer lists for every process of the user).
class ClientFrameClass {
 public:
  explicit ClientFrameClass(LRESULT(CALLBACK* procedure)(HWND, UINT, WPARAM, LPARAM),
                            const char16_t* className = u"QEL_MainFrame");
  ~ClientFrameClass();
  ClientFrameClass(const ClientFrameClass&) = delete;
  ClientFrameClass& operator=(const ClientFrameClass&) = delete;
  bool Registered() const { return m_registered; }
  HWND Create();

 private:
  std::u16string m_className;
  bool m_registered = false;
};

// The resource library of the program folder as the source of the dialog templates
// (as the update program takes them), while the object lives.
class ResourceLibraryDialogs {
 public:
  ResourceLibraryDialogs();
  ~ResourceLibraryDialogs();
  ResourceLibraryDialogs(const ResourceLibraryDialogs&) = delete;
  ResourceLibraryDialogs& operator=(const ResourceLibraryDialogs&) = delete;
  bool Loaded() const { return m_module != nullptr; }

 private:
  static inline HMODULE s_module = nullptr;
  HMODULE m_module = nullptr;
  ATL::DialogInstanceSource m_previous = nullptr;
};

// Entries of the user's temporary folder that a run of the programs left
// ("KelmirUpdate-*").
std::vector<std::string> UpdateLeftovers();

}  // namespace kel::test
