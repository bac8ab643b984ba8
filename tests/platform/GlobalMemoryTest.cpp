/*
 * Exercises global memory blocks and the streams built on them. Movable blocks are reached through
 * a handle with a lock count, while a fixed block's handle is its address. A stream works directly
 * on a block, so writing through it changes the size seen through the handle. The flag given at
 * creation decides whether the caller or the last stream released frees the block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/GlobalMemory.h"

namespace {

TEST(GlobalMemory, MovableBlocksCountTheirLocks) {
  // GHND asks for a movable, zeroed block, hence the zero bytes checked below.
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  // FALSE has two meanings, told apart by the error code: the count has just reached zero, or the
  // block was not locked at all.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  ASSERT_NE(GlobalReAlloc(h, 32, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(GlobalSize(h), 32u);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A freed handle is recognised as unknown.
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), h);
}

TEST(GlobalMemory, AFixedBlockIsItsOwnMemory) {
  HGLOBAL h = GlobalAlloc(GPTR, 8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalReAlloc(h, 64, 0), nullptr);  // a fixed block does not grow
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, AStreamReadsWritesAndGrowsItsBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
  std::memcpy(GlobalLock(h), "hello", 5);
  GlobalUnlock(h);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &stream), S_OK);
  char buf[16] = {};
  ULONG got = 0;
  // Asking for 16 bytes when 5 are left still succeeds; the count tells how many came.
  ASSERT_EQ(stream->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "hello");
  ULONG put = 0;
  ASSERT_EQ(stream->Write(", world", 7, &put), S_OK);
  EXPECT_EQ(put, 7u);
  // Writing went on from position 5, so the block grew to 5 + 7 = 12 bytes.
  EXPECT_EQ(GlobalSize(h), 12u);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  // A clone starts at its source's position, so without going back to 0 it would find nothing left
  // to read.
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &pos), S_OK);
  IStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "hello, world");
  HGLOBAL under = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(clone, &under), S_OK);
  EXPECT_EQ(under, h);
  clone->Release();
  stream->Release();
  // Not deleted on release: the caller still owns it.
  EXPECT_EQ(GlobalSize(h), 12u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ADeleteOnReleaseStreamFreesItsBlockWithTheLastClone) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, &stream), S_OK);
  IStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  stream->Release();
  // The clone still holds the block after the first stream is gone.
  EXPECT_EQ(GlobalSize(h), 4u);
  clone->Release();
  EXPECT_EQ(GlobalSize(h), 0u);  // freed
}

TEST(GlobalMemory, AStreamOfItsOwnStartsEmptyAndOtherStreamsHaveNoBlock) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  STATSTG st{};
  ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 0u);
  stream->Release();
  int dummy = 0;
  IStream* none = nullptr;
  // An address that GlobalAlloc did not give is refused.
  EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(&dummy), FALSE, &none), E_INVALIDARG);
}

}  // namespace
