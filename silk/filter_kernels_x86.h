// Between the x86 kernel files: the AVX2 synthesis filters, which the
// AVX2 table in filter_kernels_sse2.cpp combines with the SSE2 forms of the
// other kernels.
#pragma once

#include <cstdint>

#include "silk/filter_kernels.h"

#if SILK_HAVE_AVX2_KERNELS
// SilkKernelTable::lpcSynthesis and ::lpcSynthesisSat; only to be called
// where the CPU has AVX2.
void SilkLpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                          const int32_t* in, int32_t* out);
void SilkLpcSynthesisSatAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                             const int32_t* in, int32_t* out);
#endif
