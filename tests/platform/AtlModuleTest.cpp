/*
 * Tests how module objects keep their instance handles, lock count and the shared _pModule
 * pointer.
 */
#include <gtest/gtest.h>

#include "platform/atl/AtlModule.h"
#include "platform/win/Module.h"

namespace {

TEST(AtlModule, BaseModuleSwapsItsResourceHandle) {
  CAtlBaseModule program;
  EXPECT_EQ(program.GetModuleInstance(), GetModuleHandleW(nullptr));
  EXPECT_EQ(program.GetResourceInstance(), program.GetModuleInstance());
  HINSTANCE other = reinterpret_cast<HINSTANCE>(0x1000);
  // The setter returns the handle it replaces, which at this point is still the module's own.
  EXPECT_EQ(program.SetResourceInstance(other), program.GetModuleInstance());
  EXPECT_EQ(program.GetResourceInstance(), other);
  EXPECT_EQ(program.GetModuleInstance(), GetModuleHandleW(nullptr));
}

TEST(AtlModule, InitRecordsAndTheFirstBecomesCurrent) {
  CComModule* saved = _pModule;
  // Init claims the global only while it is null, so it is cleared first, and restored before the
  // local modules go out of scope.
  _pModule = nullptr;
  const GUID lib = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  CAppModule first, second;
  EXPECT_EQ(first.Init(nullptr, GetModuleHandleW(nullptr), &lib), S_OK);
  EXPECT_EQ(second.Init(nullptr, nullptr), S_OK);
  EXPECT_EQ(_pModule, &first);
  EXPECT_TRUE(first.GetTypeLibraryId() == lib);
  EXPECT_NE(first.m_dwMainThreadID, 0u);
  EXPECT_EQ(first.Lock(), 1);
  EXPECT_EQ(first.Lock(), 2);
  EXPECT_EQ(first.Unlock(), 1);
  EXPECT_EQ(first.GetLockCount(), 1);
  first.Term();
  EXPECT_FALSE(first.IsInitialized());
  _pModule = saved;
}

}  // namespace
