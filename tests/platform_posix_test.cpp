/* Our POSIX global-memory, keyboard and cursor calls. */
#include <gtest/gtest.h>

#include <cstring>

#include "platform.h"

namespace {

TEST(PlatformPosix, AllocationsAreZeroFilledWhenAsked) {
    void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    ASSERT_NE(handle, nullptr);
    unsigned char* bytes = static_cast<unsigned char*>(GlobalLock(handle));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(PlatformPosix, GrowthKeepsTheHandleAndContentsAndZeroFillsTheAddedPart) {
    void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    std::memcpy(GlobalLock(handle), "abcd", 4);
    GlobalUnlock(handle);
    // Asking for 1 MiB makes it likely that the block has to move, which is where a changed handle
    // or lost bytes would show.
    void* grown = GlobalReAlloc(handle, 1 << 20, GMEM_ZEROINIT);
    ASSERT_EQ(grown, handle) << "a moveable block keeps its handle";
    // The handle is locked again because the old address need not survive a reallocation; only the
    // handle is stable.
    unsigned char* bytes = static_cast<unsigned char*>(GlobalLock(handle));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    // The stride of 4093 checks 257 bytes spread over the block instead of a million, at a
    // different offset within each 4096-byte page.
    for (int i = 4; i < (1 << 20); i += 4093) EXPECT_EQ(bytes[i], 0) << i;
    GlobalUnlock(handle);
    ASSERT_NE(GlobalReAlloc(handle, 2, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(std::memcmp(GlobalLock(handle), "ab", 2), 0);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

TEST(PlatformPosix, AFailedReallocationLeavesTheBlockAsItWas) {
    void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    std::memcpy(GlobalLock(handle), "wxyz", 4);
    GlobalUnlock(handle);
    // No allocator can provide this many bytes, so the failure is certain without any test hook.
    EXPECT_EQ(GlobalReAlloc(handle, SIZE_MAX - 64, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(std::memcmp(GlobalLock(handle), "wxyz", 4), 0);
    GlobalUnlock(handle);
    GlobalFree(handle);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX - 64), nullptr);
}

TEST(PlatformPosix, ZeroByteBlocksCanBeLockedAndFreed) {
    void* handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(GlobalLock(handle), nullptr);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFree(handle), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

TEST(PlatformPosix, EscapeIsUpAndSetCursorReturnsThePreviousCursor) {
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    // The two variables just provide distinct addresses to use as cursor handles. The result of
    // the first SetCursor is ignored because it depends on what ran earlier, and the last call
    // leaves no address of a local behind.
    int a = 0, b = 0;
    SetCursor(&a);
    EXPECT_EQ(SetCursor(&b), &a);
    EXPECT_EQ(SetCursor(nullptr), &b);
}

}  // namespace
