// A damaged table of named objects (same user or disk damage): a process that meets
// it never hangs or aborts, and leaves a table the next process can use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/kernel/Kernel.h"
#include "tests/platform/KernelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using kel::test::ChildProcess;

// Makes one object of each kind and ends without closing them, so that their slots
// (a mutex among them) stay in the table for the next process to find.
int MakeObjectsRole(const std::string&) {
  HANDLE m = CreateMutexW(nullptr, TRUE, u"kd.mutex");
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, u"kd.event");
  HANDLE s = CreateSemaphoreW(nullptr, 1, 3, u"kd.semaphore");
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"kd.mapping");
  return m && e && s && f ? 0 : 10;
}
KEL_CHILD_ROLE("make-objects", MakeObjectsRole);

// Uses objects of every kind by name, as any process would.
int UseObjectsRole(const std::string&) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"kd.use.mutex");
  if (!m) return 10;
  const DWORD got = WaitForSingleObject(m, 2000);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return 11;
  if (!ReleaseMutex(m)) return 12;
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"kd.use.event");
  if (!e || !SetEvent(e) || WaitForSingleObject(e, 2000) != WAIT_OBJECT_0) return 13;
  HANDLE s = CreateSemaphoreW(nullptr, 1, 1, u"kd.use.semaphore");
  if (!s || WaitForSingleObject(s, 2000) != WAIT_OBJECT_0 || !ReleaseSemaphore(s, 1, nullptr)) return 14;
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"kd.use.mapping");
  auto* p = f ? static_cast<char*>(MapViewOfFile(f, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
  if (!p) return 15;
  p[4095] = 1;
  UnmapViewOfFile(p);
  // The objects another process left behind are found by name, or made again.
  HANDLE left = CreateMutexW(nullptr, FALSE, u"kd.mutex");
  if (!left) return 16;
  const DWORD leftGot = WaitForSingleObject(left, 2000);
  if (leftGot != WAIT_OBJECT_0 && leftGot != WAIT_ABANDONED) return 17;
  ReleaseMutex(left);
  for (HANDLE h : {m, e, s, f, left}) CloseHandle(h);
  return 0;
}
KEL_CHILD_ROLE("use-objects", UseObjectsRole);

// The table file's header: magic, version, size, a reserved word and the boot id;
// the table lock (a pthread mutex of 40 bytes) follows it.
constexpr size_t kHeaderBytes = 56;
constexpr size_t kLockBytes = sizeof(pthread_mutex_t);

// Runs a role with the runtime folder under root; its exit code, or -1 when it did
// not end within the time.
int RunIn(const std::string& root, const char* role) {
  const char* old = std::getenv("KELMIR_ROOT");
  const std::string saved = old ? old : "";
  setenv("KELMIR_ROOT", root.c_str(), 1);
  ChildProcess child(role);
  setenv("KELMIR_ROOT", saved.c_str(), 1);
  return child.Wait(30000);
}

std::string TableFile(const std::string& root) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename().string().rfind("kernel-objects-", 0) == 0) return e.path().string();
  return std::string();
}

std::string Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string b(n, '\0');
  for (char& c : b) c = static_cast<char>(gen() & 0xFF);
  return b;
}

struct Case {
  const char* name;
  size_t from, length;  // the bytes replaced (length 0: to the end)
  unsigned seed;        // 0: zero bytes
};

}  // namespace

TEST(KernelTableDamage, ADamagedTableIsSetUpAfreshWithoutHangingOrAborting) {
  const Case cases[] = {
      {"garbage body 1", kHeaderBytes, 0, 1},
      {"garbage body 2", kHeaderBytes, 0, 2},
      {"garbage body 3", kHeaderBytes, 0, 3},
      {"garbage body 4", kHeaderBytes, 0, 4},
      {"garbage body after the lock", kHeaderBytes + kLockBytes, 0, 5},
      {"zeroed body", kHeaderBytes, 0, 0},
      {"garbage over the lock", kHeaderBytes, kLockBytes, 6},
      {"a lock word naming a thread that never was", kHeaderBytes, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = kel::test::NewTempDir("ktable");
    ASSERT_EQ(RunIn(root, "make-objects"), 0);
    const std::string file = TableFile(root);
    ASSERT_FALSE(file.empty());
    std::string bytes = kel::test::ReadFile(file);
    ASSERT_GT(bytes.size(), kHeaderBytes + kLockBytes);
    if (std::string(c.name).rfind("a lock word", 0) == 0) {
      // the kind stays right; the lock word and owner name a thread id beyond any pid_max
      pthread_mutex_t lock;
      std::memcpy(&lock, bytes.data() + kHeaderBytes, kLockBytes);
      lock.__data.__lock = 0x3FFFFFF0;
      lock.__data.__owner = 0x3FFFFFF0;
      std::memcpy(bytes.data() + kHeaderBytes, &lock, kLockBytes);
    } else {
      const size_t length = c.length ? c.length : bytes.size() - c.from;
      const std::string with = c.seed ? Random(length, c.seed) : std::string(length, '\0');
      bytes.replace(c.from, length, with);
    }
    kel::test::WriteFile(file, bytes);
    EXPECT_EQ(RunIn(root, "use-objects"), 0);
    EXPECT_EQ(RunIn(root, "use-objects"), 0);  // and the table left behind is usable
  }
}

KEL_CHILD_DISPATCH();
