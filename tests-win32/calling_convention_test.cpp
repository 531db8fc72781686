/* The exports follow __stdcall: the callee removes its arguments. Each export
 * is called from assembly with its arguments pushed as a 32-bit Windows host
 * pushes them, and the stack pointer read before the pushes and after the
 * return must be the same; the stack is also skewed off 16-byte alignment, as
 * a host only promises 4. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_loader.h"

namespace {

/* Pushes `count` 32-bit arguments right to left, calls `function` and
 * returns how many bytes of arguments the call left on the stack: 0 for a
 * callee that removes them, 4 * count for one that does not. The stack is
 * first lowered by `skew` bytes. `result` receives EAX. */
int32_t StackLeftByCall(const void* function, const std::vector<uint32_t>& arguments, uint32_t skew,
                        uint32_t& result) {
    uint32_t counter = static_cast<uint32_t>(arguments.size());  // then: skew + bytes left
    uint32_t scratch = skew;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"  // ESI (kept by the callee): the stack pointer before anything
        "subl %%edx, %%esp\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%ebx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%edi\n\t"
        "movl %%esi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "+c"(counter), "+d"(scratch)
        : "D"(function), "b"(arguments.data())
        : "esi", "memory", "cc");
    return static_cast<int32_t>(counter - skew);
}

uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

int32_t __cdecl CallerRemoves(int32_t a, int32_t b, int32_t c) { return a + b + c; }
int32_t __stdcall CalleeRemoves(int32_t a, int32_t b, int32_t c) { return a + b + c; }

const uint32_t kSkews[] = {0, 4, 8, 12};

TEST(CallingConvention, MeasureTellsTheConventionsApart) {
    for (uint32_t skew : kSkews) {
        SCOPED_TRACE(skew);
        uint32_t result = 0;
        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(&CallerRemoves), {1, 2, 3}, skew, result), 12);
        EXPECT_EQ(result, 6u);
        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(&CalleeRemoves), {1, 2, 3}, skew, result), 0);
        EXPECT_EQ(result, 6u);
    }
}

TEST(CallingConvention, EveryExportRemovesItsArguments) {
    const scenarios::ModuleExports& module = ExportsByName();
    ASSERT_NE(module.run, nullptr);
    ASSERT_NE(module.process, nullptr);
    ASSERT_NE(module.getData, nullptr);
    ASSERT_NE(module.freeData, nullptr);
    for (uint32_t skew : kSkews) {
        SCOPED_TRACE(skew);
        module.freeData();
        testhost::Reset();
        scenarios::Call call = scenarios::Named("statistics_and_limits").prepare();
        int owner = 0;
        int database = 0;
        std::vector<ComplianceRow> rows(8);
        uint32_t result = 0;

        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(module.run),
                                  {Word(&owner), Word(&database), Word(&call.options), Word(&call.selection)}, skew,
                                  result),
                  0);
        EXPECT_EQ(result, 5u) << "one detail row and four summary rows";
        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(module.getData), {Word(rows.data()), 8}, skew, result),
                  0);
        EXPECT_EQ(result, 5u);
        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(module.process),
                                  {Word(&owner), Word(&database), Word(&call.options), 1, 0, 0, 0, 0, 1000, 10000},
                                  skew, result),
                  0);
        EXPECT_EQ(result, 1u) << "the item's one detail row appended";
        EXPECT_EQ(StackLeftByCall(reinterpret_cast<const void*>(module.freeData), {}, skew, result), 0);
        EXPECT_EQ(module.getData(rows.data(), 8), 0) << "FREEDATA released the rows";
    }
}

}  // namespace
