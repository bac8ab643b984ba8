/*
 * Logs or shows the exception being handled, which CaughtText and ShowCaughtError each rethrow to
 * learn its type. The program name and the sink are process-wide atomics, read afresh for each log
 * line. CFirstCaughtError puts a latch before the message box, so one object shows one error at
 * most.
 */
#include "kelmirshare/foundation/CaughtErrors.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "kelmirshare/foundation/Error.h"
#include "kelmirshare/foundation/IError.h"
#include "kelmirshare/foundation/MessageBoxes.h"

namespace {

void StderrSink(const char* line) { std::fprintf(stderr, "%s\n", line); }

std::atomic<CaughtErrorSink> g_sink{&StderrSink};
std::atomic<const char*> g_program{"Kelmir"};

// The text of the error being handled.
std::string CaughtText() {
  try {
    throw;
  } catch (const mySTL::Error& e) {
    return e.GetText().ToUtf8();
  } catch (const _com_error& e) {
    return MErrorStr(e, u"").ToUtf8();
  } catch (const error::IError& e) {
    return CString(e.GetMessage()).ToUtf8();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error of unknown kind";
  }
}

}  // namespace

CaughtErrorSink SetCaughtErrorSink(CaughtErrorSink sink) { return g_sink.exchange(sink ? sink : &StderrSink); }

void SetCaughtErrorProgram(const char* name) { g_program.store(name ? name : "Kelmir"); }

void LogCaughtError(const char* where) {
  const std::string line = std::string(g_program.load()) + ": " + where + ": " + CaughtText();
  g_sink.load()(line.c_str());
}

void ShowCaughtError() {
  try {
    throw;
  } catch (const mySTL::Error& e) {
    ShowInfo(e);
  } catch (const _com_error& e) {
    ShowInfo(e);
  } catch (...) {
    // CaughtText can rethrow the same exception again because this catch block is still handling
    // it.
    ShowInfo(CString::FromUtf8(CaughtText()).GetString());
  }
}

void CFirstCaughtError::Show() {
  if (m_failed) return;
  // Set before the box appears, so a call made while it is open shows no second one.
  m_failed = true;
  ShowCaughtError();
}
