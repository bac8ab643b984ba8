// Shared pieces of the sync tests: a sink that records every notification, the
// registry settings of one test, the default server pointed at a test peer, and the
// temporary files of the sync.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "kelmirshare/datamanager/MManager.h"
#include "kelmirshare/datamanager/Server.h"
#include "kelmirshare/foundation/AppSettings.h"
#include "kelmirshare/sync/SyncNotify.h"
#include "platform/paths/Folders.h"
#include "platform/text/CString.h"

namespace kel::test {

struct Noted {
  long code;
  long value;
  std::u16string text;
};

class RecordingSink : public ISyncNotify {
 public:
  VyxSyncNotifyReply ShowSyncInfo(const CSyncInfo& info) override {
    notes.push_back(Noted{info.GetCode(), info.GetValue(), std::u16string(info.GetText().GetString())});
    return abortOn >= 0 && info.GetCode() == abortOn ? syncUserAbort : syncContinue;
  }
  std::vector<Noted> Of(long code) const {
    std::vector<Noted> out;
    for (const Noted& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }
  std::vector<long> Values(long code) const {
    std::vector<long> out;
    for (const Noted& n : Of(code)) out.push_back(n.value);
    return out;
  }
  std::vector<Noted> notes;
  long abortOn = -1;
};

// A registry value of the application key for the time of a test.
class ScopedAppLong {
 public:
  ScopedAppLong(const char16_t* section, const char16_t* name, long value) : m_section(section), m_name(name) {
    m_previous = ReadAppLong(section, name, kNone);
    WriteAppLong(section, name, value);
  }
  // The value before comes back (or none).
  ~ScopedAppLong() {
    if (m_previous == kNone)
      DeleteAppKey(m_section.c_str(), m_name.c_str());
    else
      WriteAppLong(m_section.c_str(), m_name.c_str(), m_previous);
  }

 private:
  static constexpr long kNone = -2147483647L - 1;
  std::u16string m_section, m_name;
  long m_previous;
};

class ScopedAppString {
 public:
  ScopedAppString(const char16_t* section, const char16_t* name, const char16_t* text)
      : m_section(section), m_name(name) {
    WriteAppString(section, name, text);
  }
  ~ScopedAppString() { DeleteAppKey(m_section.c_str(), m_name.c_str()); }

 private:
  std::u16string m_section, m_name;
};

// Points the default server of the default database at the address.
inline void SetDefaultServer(const std::string& address) {
  QelDataMan::MManager man;
  man.OpenDefaultIfNeeded();
  QelDataMan::MServerEx server(&man);
  QelDataMan::MServerCol servers(&man);
  if (!servers.Read(man.GetDefServer(), server)) {
    servers.New(server);
    server.SetName(u"Test");
  }
  server.SetServer(CString::FromUtf8(address));
  server.Update();
  man.PutProp(QelDataMan::propDefServer, server.GetServerID());
}

// The sync's temporary files now in the temporary folder.
inline std::vector<std::string> SyncTempFiles() {
  std::vector<std::string> found;
  if (DIR* dir = opendir(kel::TempFolder().c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind("Syn", 0) == 0) found.push_back(e->d_name);
    closedir(dir);
  }
  return found;
}

}  // namespace kel::test
