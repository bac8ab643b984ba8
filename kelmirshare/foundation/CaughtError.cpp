/*
 * Finds out what kind of exception is being handled by rethrowing it with a bare throw and sorting
 * it by type, then logs or shows its text. Called with no exception in flight, that throw ends the
 * program. Log lines go to a replaceable sink held in an atomic, so it can be exchanged while
 * another thread logs.
 */
#include "kelmirshare/foundation/CaughtError.h"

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

// The text of the error being handled.
std::string CaughtText() {
  try {
    throw;
  } catch (const mySTL::Error& e) {
    return e.GetText().ToUtf8();
  } catch (const _com_error& e) {
    return MErrorStr(e, u"").ToUtf8();
  } catch (const error::IError& e) {
    return CString(e.GetMessage().c_str()).ToUtf8();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error of unknown kind";
  }
}

}  // namespace

// Null becomes StderrSink here, so LogCaughtError can call the stored sink without a test.
CaughtErrorSink SetCaughtErrorSink(CaughtErrorSink sink) { return g_sink.exchange(sink ? sink : &StderrSink); }

void LogCaughtError(const char* where) {
  const std::string line = std::string("Kelmir: ") + where + ": " + CaughtText();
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
    ShowInfo(CString::FromUtf8(CaughtText()).GetString());
  }
}
