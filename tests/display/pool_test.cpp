// The pool of 64 KB-aligned texture blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "display/display.h"
#include "platform/fatal.h"

namespace {

// Places the pool at a chosen distance above a 64 KB boundary.
uintptr_t Skew;
// The address aligned_alloc returned. SkewedRelease frees this and ignores its argument, because
// free must not be given the skewed address.
void* Base;

void* SkewedAlloc(std::size_t size) {
    Base = std::aligned_alloc(0x10000, size + 0x20000);
    return static_cast<uint8_t*>(Base) + Skew;
}
void SkewedRelease(void*) {
    std::free(Base);
    Base = nullptr;
}
void* NoMemory(std::size_t) {
    return nullptr;
}
// Leaves a fatal error by throwing, so the test process can go on where the default would exit.
[[noreturn]] void ThrowingFatal(const char* message) {
    throw std::runtime_error(message);
}

class AlignedPool : public ::testing::Test {
  protected:
    // In this style the child process runs the test again from its beginning, so it builds its own
    // pool before the call that must die.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // Keeps one test's allocator from serving the next.
    void TearDown() override { SetAlignedPoolAllocator(nullptr, nullptr); }
};

}  // namespace

TEST_F(AlignedPool, BlocksStartStrictlyAboveTheAllocationAndStayInside) {
    for (uintptr_t skew : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x1234}, uintptr_t{0xFFFF}}) {
        SCOPED_TRACE(skew);
        Skew = skew;
        SetAlignedPoolAllocator(SkewedAlloc, SkewedRelease);
        InitAlignedPool();
        const uintptr_t start = reinterpret_cast<uintptr_t>(Base) + skew;
        const uintptr_t first = reinterpret_cast<uintptr_t>(TakeAlignedBlock());
        // The first block is the same for every skew from 0 to 0xFFFF. With skew 0 the allocation
        // is itself aligned, and the pool still moves up to the next boundary.
        EXPECT_EQ(first, reinterpret_cast<uintptr_t>(Base) + 0x10000);
        EXPECT_GT(first, start);
        uintptr_t last = first;
        for (int i = 2; i <= 50; ++i) {
            last = reinterpret_cast<uintptr_t>(TakeAlignedBlock());
            EXPECT_EQ(last & 0xFFFF, 0u);
        }
        EXPECT_EQ(last, first + 49 * 0x10000);
        // Skew 0 is the tightest case: the last block ends 51 * 0x10000 above the allocation, so
        // the pool needs one block more than the 50 it hands out.
        EXPECT_LE(last + 0x10000, start + kAlignedPoolSize);
    }
}

TEST_F(AlignedPool, TheFiftyFirstBlockIsFatal) {
    InitAlignedPool();
    for (int i = 0; i < 50; ++i) {
        TakeAlignedBlock();
    }
    EXPECT_EXIT(TakeAlignedBlock(), ::testing::ExitedWithCode(1),
                ::testing::Eq(std::string("Druml Error : Aligned Buffer too small.\n\n")));
}

TEST_F(AlignedPool, NoMemoryForThePoolIsFatal) {
    SetAlignedPoolAllocator(NoMemory, nullptr);
    EXPECT_EXIT(
        InitAlignedPool(), ::testing::ExitedWithCode(1),
        ::testing::Eq(std::string("Druml Error : Not enough memory for Aligned Buffer.\n\n")));
}

TEST_F(AlignedPool, AnExhaustedPoolStaysExhaustedForACallerThatSurvives) {
    InitAlignedPool();
    for (int i = 0; i < 50; ++i) {
        TakeAlignedBlock();
    }
    // Set only after the 50 good calls, so that each later one reaches the hook.
    SetFatalErrorHook(ThrowingFatal);
    // Far past the 256 calls after which a byte count would wrap back to "nothing taken".
    for (int i = 0; i < 300; ++i) {
        EXPECT_THROW(TakeAlignedBlock(), std::runtime_error) << i;
    }
    SetFatalErrorHook(nullptr);
}
