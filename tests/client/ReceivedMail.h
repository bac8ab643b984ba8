// The mails the client hands to the real mail bridge of the program folder, as the
// fake sendmail of tests/peers receives them and Python's email parser reads them back:
// recipients, subject, body and attachments.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelmirshare/foundation/AppSettings.h"
#include "tests/support/TestSupport.h"

namespace kel::test {

struct ReceivedMail {
  std::vector<std::string> to;
  std::string subject, body;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, content
};

// Points the sendmail setting at the fake sendmail writing into a folder of its own
// (the test programs put the settings back after each test).
class FakeSendmail {
 public:
  FakeSendmail() : m_out(NewTempDir("mail")) {
    const std::string peer = FixturesFolder("mail") + "/../../peers/fake-sendmail";
    EXPECT_EQ(access(peer.c_str(), X_OK), 0) << peer;
    WriteAppString(u"Options", u"SendmailCommand", CString::FromUtf8(peer + " " + m_out + " -t -i"));
  }

  // The mails received so far (in no particular order: the files are named by the
  // sendmail process's id).
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(m_out))
      if (e.path().extension() == ".eml") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The one mail received since the last call; the bridge sends after the hand-over,
  // so this waits up to 15 s for it.
  ReceivedMail Next() {
    std::vector<std::string> files = Files();
    for (int i = 0; i < 300 && files.size() <= m_seen.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      files = Files();
    }
    EXPECT_EQ(files.size(), m_seen.size() + 1);
    ReceivedMail mail;
    // The new mail is the file not taken before, whatever its process id sorts as.
    const auto fresh = std::find_if(files.begin(), files.end(), [this](const std::string& f) { return !m_seen.count(f); });
    if (fresh == files.end()) return mail;
    const std::string file = *fresh;
    m_seen.insert(file);
    std::string out;
    const std::string script = FixturesFolder("mail") + "/read_mail.py";
    EXPECT_EQ(RunCommand(SystemPython() + " '" + script + "' '" + file + "' 2>&1", &out), 0) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, a, b;
      words >> kind >> a >> b;
      if (kind == "to") mail.to.push_back(a);
      if (kind == "subject") mail.subject = Unhex(a);
      if (kind == "body") mail.body = Unhex(a);
      if (kind == "attach") mail.attachments.emplace_back(Unhex(a), Unhex(b));
    }
    return mail;
  }

  // How many mails arrived in all.
  size_t Count() const { return Files().size(); }

 private:
  static std::string Unhex(const std::string& hex) {
    if (hex == "-") return std::string();
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

  std::string m_out;
  std::set<std::string> m_seen;
};

}  // namespace kel::test
