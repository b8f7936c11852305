// The processor's extensions, for the loops that have a second, wider build.
#include "support/cpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace
{

// As __builtin_cpu_supports("avx2") decides, asked on the first call: the builtin brings
// libgcc's detection of every extension, which runs before main in every process (its CPUID
// instructions are slow in a virtual machine).
bool detect_avx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return false;
    // The system saves the SSE and AVX registers.
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6 || __get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

}
#endif

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = detect_avx2();
    return avx2;
#else
    return false;
#endif
}
