/*
 * Supplies the search tests with text conversion, throwaway index folders, hit lists,
 * child-process runs and a scripted character source. Search opens a query on a folder, runs Find
 * and copies the results out through Hits, so the returned vector stays usable after the query is
 * gone. RunChild and ChildFolder are two ends of one channel, the ZD_TEST_FOLDER variable. In
 * ScriptSource, m_mutex guards the flags shared between the reading thread and the test.
 */
#include "tests/zddll/ZdTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/Codec.h"
#include "tests/support/TestSupport.h"

namespace zdtest {

std::u16string W(const std::string& ansi) { return kel::AnsiToUtf16(ansi); }

// A null pointer becomes visible text, so a comparison fails readably.
std::string A(const char16_t* text) { return text ? kel::Utf16ToAnsi(text) : std::string("<null>"); }

std::string NewIndexFolder(const std::string& hint) { return kel::test::NewTempDir(hint) + "/"; }

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

void IndexText(ZendexIndex& index, const std::string& id, const std::string& text, SEARCHTYPE kinds) {
  index.Index(DOCTYPE_TEXTSTRING, kinds, W(id).c_str(), W(text).c_str());
}

std::vector<Hit> Hits(ZendexQuery& query) {
  std::vector<Hit> hits;
  for (int i = 0; i < query.GetHitCount(); ++i) hits.push_back(Hit{A(query.GetDocID(i)), query.GetScore(i)});
  return hits;
}

std::vector<Hit> Search(const std::string& folder, const std::string& text, SEARCHTYPE kinds) {
  ZendexQuery query(W(folder).c_str(), W(folder).c_str());
  query.Find(W(text).c_str(), kinds);
  return Hits(query);
}

int RunChild(const std::string& testName, const std::string& folder) {
  std::string cmd = "ZD_TEST_FOLDER='" + folder + "' '" + kel::test::SelfPath() +
                    "' --gtest_also_run_disabled_tests --gtest_filter='" + testName + "' >/dev/null 2>&1";
  return kel::test::RunCommand(cmd);
}

void ScriptSource::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_released = true;
  m_cv.notify_all();
}

bool ScriptSource::WaitingAtGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting;
}

int ScriptSource::NextChar() {
  // With "first second third" and a gate at 7, "first s" is delivered before the wait. An earlier
  // Release lets the reader straight through.
  if (m_pos == m_gateAt) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    m_cv.wait(lock, [this] { return m_released; });
    m_waiting = false;
  }
  if (m_pos >= m_text.size()) return 0;
  return static_cast<unsigned char>(m_text[m_pos++]);
}

std::string ChildFolder() {
  const char* f = std::getenv("ZD_TEST_FOLDER");
  return f ? f : "";
}

}  // namespace zdtest
