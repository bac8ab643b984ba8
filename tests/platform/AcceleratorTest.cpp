// Accelerator tables: building, copying, loading by id and translating keys.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/win/Accelerator.h"
#include "platform/win/Keyboard.h"
#include "platform/win/Module.h"
#include "platform/win/Window.h"

namespace {

constexpr int kF5 = 0x74;
constexpr int kDelete = 0x2E;

// The keys held down, fed to GetKeyState.
std::set<int>& Held() {
  // Function-local static, so the set is built on first use. The capture-free lambda in SetUp and
  // the helper Press both reach the same set through this call.
  static std::set<int> held;
  return held;
}

// Runs each test against a real hidden window. Proc is static and has no fixture pointer, so it
// records commands through the static commands pointer, which SetUp aims at the sent_ of the
// running test.
class Accelerators : public ::testing::Test {
 protected:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Keeps the whole wParam, so a test can check both the command id in the low word and the
    // accelerator mark in the high word.
    if (msg == WM_COMMAND) commands->push_back(static_cast<UINT>(wParam));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  void SetUp() override {
    // The former source is kept so that TearDown can put it back; otherwise later tests would go
    // on reading this fake keyboard.
    previous_ = kel::win::SetKeyStateSource([](int vk) { return Held().count(vk) > 0; });
    // SetUp runs for each test, but a class name can be registered only once per process, so the
    // atom is static.
    static const ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"KelAccelTarget";
      return RegisterClassExW(&wc);
    }();
    ASSERT_NE(atom, 0);
    // Set before the window exists, because Proc dereferences the pointer without a null check.
    commands = &sent_;
    hwnd_ = CreateWindowExW(0, u"KelAccelTarget", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    kel::win::SetKeyStateSource(previous_);
    Held().clear();
    commands = nullptr;
  }

  // Translates one message with the given keys held; the WM_COMMAND wParam sent, or
  // 0 when the message was not translated.
  UINT Press(HACCEL table, UINT message, WPARAM key, std::set<int> held, LPARAM lParam = 0) {
    // Held keys are replaced, not added to, so no modifier leaks from one case into the next.
    Held() = std::move(held);
    sent_.clear();
    MSG msg{hwnd_, message, key, lParam, 0, {0, 0}};
    int translated = TranslateAcceleratorW(hwnd_, table, &msg);
    // The return value and the sent command must agree: a nonzero result without a WM_COMMAND
    // fails, and so does a command with a zero result.
    EXPECT_EQ(translated != 0, !sent_.empty());
    return sent_.empty() ? 0 : sent_.front();
  }

  static inline std::vector<UINT>* commands = nullptr;
  std::vector<UINT> sent_;
  HWND hwnd_ = nullptr;
  kel::win::KeyStateSource previous_ = nullptr;
};

TEST_F(Accelerators, KeysTranslateOnlyWithTheirExactModifiers) {
  // Entries with FVIRTKEY hold virtual key codes and match key-down messages. The last two hold
  // character codes and match WM_CHAR or WM_SYSCHAR, which is why 'a' does not match 'A' or a
  // key-down.
  ACCEL entries[] = {
      {FVIRTKEY | FCONTROL, 'C', 57634},
      {FVIRTKEY, kF5, 32771},
      {FVIRTKEY | FSHIFT, kDelete, 57632},
      {FVIRTKEY | FALT, 'X', 57635},
      {0, 'a', 400},
      {FALT, 'b', 401},
  };
  HACCEL table = CreateAcceleratorTableW(entries, 6);
  ASSERT_NE(table, nullptr);
  struct Case {
    UINT message;
    WPARAM key;
    std::set<int> held;
    LPARAM lParam;
    UINT command;  // 0: not translated
  } cases[] = {
      {WM_KEYDOWN, 'C', {VK_CONTROL}, 0, 57634},
      {WM_KEYDOWN, 'C', {}, 0, 0},
      {WM_KEYDOWN, 'C', {VK_CONTROL, VK_SHIFT}, 0, 0},
      {WM_KEYUP, 'C', {VK_CONTROL}, 0, 0},
      {WM_KEYDOWN, kF5, {}, 0, 32771},
      {WM_KEYDOWN, kF5, {VK_CONTROL}, 0, 0},
      {WM_KEYDOWN, kDelete, {VK_SHIFT}, 0, 57632},
      {WM_KEYDOWN, kDelete, {}, 0, 0},
      {WM_SYSKEYDOWN, 'X', {VK_MENU}, 0, 57635},
      {WM_SYSKEYDOWN, 'X', {}, 1L << 29, 57635},  // Alt from the message's context bit
      {WM_KEYDOWN, 'X', {}, 0, 0},
      {WM_CHAR, 'a', {}, 0, 400},
      {WM_CHAR, 'A', {}, 0, 0},
      {WM_KEYDOWN, 'a', {}, 0, 0},
      {WM_SYSCHAR, 'b', {VK_MENU}, 0, 401},
      {WM_CHAR, 'b', {}, 0, 0},
  };
  // The high word 1 marks a command as coming from an accelerator: id 57634 is expected as 65536 +
  // 57634 = 123170.
  for (const Case& c : cases)
    EXPECT_EQ(Press(table, c.message, c.key, c.held, c.lParam), c.command ? MAKEWPARAM(c.command, 1) : 0u)
        << "message " << c.message << " key " << c.key;
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  MSG msg{hwnd_, WM_KEYDOWN, kF5, 0, 0, {0, 0}};
  // F5 matched while the table lived, so the 0 here comes from the destroyed handle.
  EXPECT_EQ(TranslateAcceleratorW(hwnd_, table, &msg), 0);
}

TEST_F(Accelerators, TablesCopyAndRefuseBadArguments) {
  ACCEL entries[] = {{FVIRTKEY, kF5, 1}, {FVIRTKEY | FCONTROL, 'N', 2}};
  HACCEL table = CreateAcceleratorTableW(entries, 2);
  // A null destination asks for the number of entries instead of copying.
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 2);
  ACCEL one[1]{};
  // A buffer smaller than the table receives the leading entries, and the result is the number
  // copied, here 1 of 2.
  EXPECT_EQ(CopyAcceleratorTableW(table, one, 1), 1);
  EXPECT_EQ(one[0].key, kF5);
  EXPECT_EQ(one[0].cmd, 1);
  EXPECT_EQ(CreateAcceleratorTableW(entries, 0), nullptr);
  EXPECT_EQ(CreateAcceleratorTableW(nullptr, 2), nullptr);
  MSG msg{nullptr, WM_KEYDOWN, kF5, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(nullptr, table, &msg), 0) << "no window, no command";
  DestroyAcceleratorTable(table);
}

TEST_F(Accelerators, TablesLoadByIdAndBelongToTheirModule) {
  HMODULE res = LoadLibraryW(u"KelTestRes.dll");
  ASSERT_NE(res, nullptr);
  HACCEL table = LoadAcceleratorsW(res, MAKEINTRESOURCEW(128));
  ASSERT_NE(table, nullptr);
  // Loading again gives the same handle, not a second copy.
  EXPECT_EQ(LoadAcceleratorsW(res, MAKEINTRESOURCEW(128)), table) << "one table per module and id";
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5);
  EXPECT_EQ(Press(table, WM_KEYDOWN, 'C', {VK_CONTROL}), MAKEWPARAM(57634, 1));
  EXPECT_EQ(Press(table, WM_KEYDOWN, kF5, {}), MAKEWPARAM(32771, 1));
  EXPECT_EQ(Press(table, WM_KEYDOWN, kDelete, {VK_SHIFT}), MAKEWPARAM(57632, 1));
  EXPECT_EQ(Press(table, WM_SYSKEYDOWN, 'X', {VK_MENU}), MAKEWPARAM(57635, 1));
  EXPECT_EQ(Press(table, WM_CHAR, 'a', {}), MAKEWPARAM(400, 1));
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5) << "the module's table stays";
  EXPECT_EQ(LoadAcceleratorsW(res, MAKEINTRESOURCEW(129)), nullptr);
  // Read straight after the failed load, before another call can change the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  FreeLibrary(res);
}

}  // namespace
