// The running instance of a class by ProgID, and the null GUID.
#include <gtest/gtest.h>

#include "kelmirshare/interchange/outlook/ComTool.h"
#include "platform/com/ComBase.h"
#include "platform/com/ComObject.h"

namespace {

// The first test takes a test-only class through its states in order (unregistered, registered,
// running, revoked) and looks it up by ProgID in each; the second sets single GUID fields.
const CLSID kClass = {0x5a1d0001, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa}};

class Running : public kel::com::ComObject<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return Query(riid, ppv); }
};

TEST(ComTool, TheRunningObjectIsFoundOnlyForARegisteredProgIDWithAnInstance) {
  EXPECT_FALSE(ComTool::GetActiveObject(u"Kelmir.NotRegistered"));
  EXPECT_FALSE(ComTool::GetActiveObject(nullptr));
  kel::com::RegisterClassProgID(kClass, u"Kelmir.RunningTest");
  EXPECT_FALSE(ComTool::GetActiveObject(u"Kelmir.RunningTest")) << "registered, not running";
  auto* object = new Running;
  DWORD cookie = 0;
  ASSERT_EQ(RegisterActiveObject(object, kClass, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  // The strong registration holds its own reference, so the object outlives this release until the
  // revoke.
  object->Release();
  {
    // The lower-case spelling shows that the lookup ignores case; the block drops this reference
    // before the revoke.
    _com_ptr_t<IUnknown> found = ComTool::GetActiveObject(u"kelmir.runningtest");
    EXPECT_EQ(found.GetInterfacePtr(), static_cast<IUnknown*>(object));
  }
  RevokeActiveObject(cookie, nullptr);
  EXPECT_FALSE(ComTool::GetActiveObject(u"Kelmir.RunningTest"));
  kel::com::UnregisterClassProgID(kClass);
}

TEST(ComTool, OnlyTheAllZeroGuidIsNull) {
  GUID guid{};
  EXPECT_TRUE(ComTool::IsNullGUID(guid));
  // Only the last of the 16 bytes differs, so a comparison that stops early fails here.
  guid.Data4[7] = 1;
  EXPECT_FALSE(ComTool::IsNullGUID(guid));
  // Cleared again so that Data2 alone is non-zero.
  guid = GUID{};
  guid.Data2 = 1;
  EXPECT_FALSE(ComTool::IsNullGUID(guid));
}

}  // namespace
