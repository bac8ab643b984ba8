/*
 * Makes the signed files, packages and archives that the update tests need and serves them from a
 * local TLS server that can also break off or stall a download. Tests put bytes into UpdateSite,
 * whose handler looks each request up in a map shared under a mutex with the test's thread. The
 * builders of packages and archives write to a new temporary folder and return the finished file
 * as bytes. Two further classes hold a window class and a source of dialog templates for as long
 * as they live, and undo in their destructors just what their constructors managed to set up.
 */
#include "tests/deploy/DeployTestSupport.h"

#include <dirent.h>
#include <minizip/zip.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "platform/paths/FileIO.h"
#include "platform/paths/Folders.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

// Failures are reported with EXPECT because the ASSERT macros can't be used in a function that
// returns a value; the code therefore runs on after one.
std::string Sign(const std::string& bytes) {
  std::string pem;
  EXPECT_TRUE(kel::ReadWholeFile(KELMIR_TEST_SIGNING_KEY, &pem));
  // The BIO reads straight from pem without copying it, so pem has to outlive it. The key parsed
  // from it is independent, and the BIO can be freed at once.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(key, nullptr);
  // An Ed25519 signature is 64 bytes long. The length goes in as the room available and comes back
  // as the bytes used.
  std::string signature(64, '\0');
  size_t length = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest stays null because Ed25519 does its own hashing; naming one here makes the call
  // fail. For the same reason the bytes are signed in one call and not fed in pieces.
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  signature.resize(length);
  return signature;
}

// The name becomes part of paths and of the control file, so it has to be a valid Debian package
// name.
std::string MakeDeb(const std::string& name, const std::string& version, const std::string& content) {
  const std::string folder = NewTempDir("deb");
  const std::string root = folder + "/root";
  EXPECT_TRUE(kel::MakeDirs(root + "/DEBIAN", 0755));
  EXPECT_TRUE(kel::MakeDirs(root + "/usr/share/" + name, 0755));
  WriteFile(root + "/DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                          "\nArchitecture: all\nMaintainer: Test <test@kelmir.invalid>\n"
                                          "Description: a package of the update tests\n");
  WriteFile(root + "/usr/share/" + name + "/content", content);
  std::string out;
  // Root ownership is written into the package without the test running as root, and compression
  // is off. The error output is joined to the normal output so that a failure shows what dpkg-deb
  // said.
  EXPECT_EQ(RunCommand("dpkg-deb --root-owner-group -Znone --build '" + root + "' '" + folder + "/package.deb' 2>&1",
                       &out),
            0)
      << out;
  return ReadFile(folder + "/package.deb");
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  const std::string path = NewTempDir("zip") + "/archive.zip";
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const ZipEntry& entry : entries) {
    // Zeroed, so no entry carries the current time.
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(zf, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    // An entry without data is still opened and closed, so it appears in the archive with length
    // 0.
    if (!entry.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
    }
    EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the archive's central directory; read before this, the file would not be a
  // complete zip.
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  return ReadFile(path);
}

UpdateSite::UpdateSite() {
  const TestCertificates& pki = MakeTestCertificates();
  m_server = std::make_unique<LoopbackHttpServer>(
      [this](const HttpRequest& request, LoopbackServer::Connection& connection) {
        File file;
        bool found = false;
        {
          // The file is copied out and the lock released before anything is sent. A stalled answer
          // can wait for long, and holding the lock meanwhile would block Put and the other
          // requests.
          std::lock_guard<std::mutex> lock(m_mutex);
          auto it = m_files.find(request.target);
          if (it != m_files.end()) {
            file = it->second;
            found = true;
          }
        }
        if (!found) {
          connection.Send(LoopbackHttpServer::Response(404, "not here"));
          return;
        }
        switch (file.kind) {
          case Kind::whole:
            connection.Send(LoopbackHttpServer::Response(200, file.body));
            break;
          case Kind::truncated:
            // Announces 4096 bytes more than it sends: a body of 100 bytes is declared as 4196,
            // and the connection then ends early.
            connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(file.body.size() + 4096) + "\r\n\r\n" + file.body);
            break;
          case Kind::stalled:
            // The length is the true one, but half the body follows, rounded down: 50 bytes of
            // 101.
            connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(file.body.size()) + "\r\n\r\n" + file.body.substr(0, file.body.size() / 2));
            // Nothing more until the client gives up (or the test ends).
            connection.Receive(1, 20000);
            break;
        }
      },
      pki.serverCert, pki.serverKey);
}

// The handler uses the mutex and the map, so the server has to stop before they are destroyed. The
// explicit reset keeps this true even if the members are reordered.
UpdateSite::~UpdateSite() { m_server.reset(); }

void UpdateSite::Put(const std::string& path, const std::string& body, Kind kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A second Put for the same path replaces the first, so a test can change a file between
  // requests.
  m_files[path] = File{body, kind};
}

void UpdateSite::PutSigned(const std::string& path, const std::string& body, Kind kind) {
  Put(path, body, kind);
  // The signature covers the whole body and is itself served whole, even where the file is cut
  // short or stalls.
  Put(path + ".sig", Sign(body));
}

std::vector<std::string> UpdateSite::Requested() const {
  std::vector<std::string> paths;
  for (const HttpRequest& request : m_server->Requests()) paths.push_back(request.target);
  return paths;
}

ClientFrameClass::ClientFrameClass(LRESULT(CALLBACK* procedure)(HWND, UINT, WPARAM, LPARAM),
                                   const char16_t* className)
    : m_className(className) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = m_className.c_str();
  // Registration fails when the name is already taken in this process. The result is kept so that
  // the destructor doesn't unregister a class this object didn't register.
  m_registered = RegisterClassW(&wc) != 0;
}

ClientFrameClass::~ClientFrameClass() {
  if (m_registered) UnregisterClassW(m_className.c_str(), nullptr);
}

HWND ClientFrameClass::Create() {
  // The caller has to destroy the frame before this object goes, since a class can't be
  // unregistered while a window of it exists.
  return CreateWindowExW(0, m_className.c_str(), u"frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         nullptr, nullptr);
}

ResourceLibraryDialogs::ResourceLibraryDialogs() {
  const std::u16string path = CString::FromUtf8(kel::ProgramFolder() + "/SarvineRes.dll").GetString();
  m_module = ::LoadLibraryW(path.c_str());
  // Without the library the dialog source stays as it was, and the destructor has nothing to
  // restore.
  if (!m_module) return;
  // The source is a plain function pointer, so its lambda can't capture the object and reads the
  // module from a static. Two of these objects alive at once would share that static.
  s_module = m_module;
  m_previous = ATL::GetDialogInstanceSource();
  ATL::SetDialogInstanceSource([] { return static_cast<HINSTANCE>(s_module); });
}

ResourceLibraryDialogs::~ResourceLibraryDialogs() {
  if (!m_module) return;
  // The old source goes back first, so that no dialog can look for its template in a library
  // already unloaded.
  ATL::SetDialogInstanceSource(m_previous);
  ::FreeLibrary(m_module);
}

std::vector<std::string> UpdateLeftovers() {
  std::vector<std::string> found;
  DIR* dir = ::opendir(kel::TempFolder().c_str());
  if (!dir) return found;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Matches names that begin with the prefix, not those that merely contain it.
    if (name.rfind("KelmirUpdate", 0) == 0) found.push_back(name);
  }
  ::closedir(dir);
  return found;
}

}  // namespace kel::test
