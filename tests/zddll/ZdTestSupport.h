// Helpers for the search library's tests.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Zendex/zddll/DocumentSource.h"
#include "Zendex/zddll/zddll.h"

namespace zdtest {

// UTF-16 text of a Windows-1252 text.
std::u16string W(const std::string& ansi);
std::string A(const char16_t* text);

// A fresh index folder (with a trailing slash, as callers pass it).
std::string NewIndexFolder(const std::string& hint = "ix");
std::string Hex(const std::string& bytes);

// Restores the index policy at the end of a test.
class PolicyGuard {
 public:
  explicit PolicyGuard(INDEXPOLICY policy) : m_old(GetIndexPolicy()) { SetIndexPolicy(policy); }
  ~PolicyGuard() { SetIndexPolicy(m_old); }

 private:
  INDEXPOLICY m_old;
};

// Indexes a text (read as plain text) under an id.
void IndexText(ZendexIndex& index, const std::string& id, const std::string& text, SEARCHTYPE kinds = SEARCHTYPE_BOTH);

// The ids of the hits of a query, best first, and their scores.
struct Hit {
  std::string id;
  int score;
  bool operator==(const Hit& o) const { return id == o.id && score == o.score; }
};
std::vector<Hit> Hits(ZendexQuery& query);
std::vector<Hit> Search(const std::string& folder, const std::string& text, SEARCHTYPE kinds);

// Runs one test of this program in a child process with ZD_TEST_FOLDER set to the
// folder; returns its exit code.
int RunChild(const std::string& testName, const std::string& folder);
// The folder a child process was given.
std::string ChildFolder();

// A filter that delivers its text as it is; with a gate, it stops before the
// character at gateAt until Release is called.
class ScriptSource : public zendex::CharSource {
 public:
  explicit ScriptSource(std::string text, size_t gateAt = std::string::npos, bool mayStall = true)
      : m_text(std::move(text)), m_gateAt(gateAt), m_mayStall(mayStall) {}
  int GetChar() override;
  bool UngetChar(int c) override;
  bool MayStall() const override { return m_mayStall; }
  void Release();
  // True once the reader waits at the gate.
  bool WaitingAtGate();

 private:
  std::string m_text;
  size_t m_pos = 0;
  int m_pushed = -1;
  size_t m_gateAt;
  bool m_mayStall;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_released = false;
  bool m_waiting = false;
};

}  // namespace zdtest

// Prints hits readably in failures.
#include <ostream>
namespace zdtest {
inline std::ostream& operator<<(std::ostream& os, const Hit& h) { return os << h.id << ":" << h.score; }
}  // namespace zdtest
