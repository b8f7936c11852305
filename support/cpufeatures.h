// What the processor offers beyond the baseline the project is built for, asked once.
#ifndef INKPAIR_CPUFEATURES_H
#define INKPAIR_CPUFEATURES_H

// Whether code built with __attribute__((target("avx2"))) may run here.
bool cpu_has_avx2();

#endif
