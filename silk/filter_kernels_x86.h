// Between the x86 kernel files: the AVX2 kernels, which the AVX2 table in
// filter_kernels_sse2.cpp combines with the SSE2 forms of the others.
#pragma once

#include <cstdint>

#include "silk/filter_kernels.h"

#if SILK_HAVE_AVX2_KERNELS
// The SilkKernelTable entries of the same names; only to be called where
// the CPU has AVX2.
void SilkLpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                          const int32_t* in, int32_t* out);
void SilkLpcSynthesisSatAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                             const int32_t* in, int32_t* out);
void SilkPitchFilterAvx2(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                         int32_t* next, int32_t n);
void SilkScaleToInt16Avx2(const int32_t* y, int32_t n, int32_t gain, int16_t* dst);
void SilkWhitenSpanAvx2(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                        int32_t from, int32_t to, int16_t* out);
#endif
