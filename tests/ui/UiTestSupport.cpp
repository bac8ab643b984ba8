#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

namespace kel::test {

const char16_t* WindowClass(const char16_t* name, WNDPROC proc) {
  static std::mutex lock;
  static std::set<std::u16string> done;
  std::lock_guard<std::mutex> guard(lock);
  if (done.count(name)) return name;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  const bool ok = RegisterClassExW(&wc) != 0;
  EXPECT_TRUE(ok) << "window class not registered";
  if (ok) done.insert(name);
  return name;
}

}  // namespace kel::test
