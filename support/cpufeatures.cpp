// The processor's extensions, for the loops that have a second, wider build.
#include "support/cpufeatures.h"

bool cpu_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}
