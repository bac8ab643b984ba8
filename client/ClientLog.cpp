/*
 * Writes caught client errors as one line to a replaceable sink; the pointer is atomic, so it can
 * be swapped while another thread is logging.
 */
#include "client/ClientLog.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

void StderrSink(const char* line) { std::fprintf(stderr, "%s\n", line); }

std::atomic<ClientLogSink> g_sink{&StderrSink};

}  // namespace

ClientLogSink SetClientLogSink(ClientLogSink sink) { return g_sink.exchange(sink ? sink : &StderrSink); }

void LogClientError(const char* where, const mySTL::Error& error) {
  const std::string line = std::string("Kelmir: ") + where + ": " + error.GetText().ToUtf8();
  g_sink.load()(line.c_str());
}
