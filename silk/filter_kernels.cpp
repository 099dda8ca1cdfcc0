// The kernels' shared parts: the scalar recursions that have no vector
// form, and the helpers built on the kernel table.
#include "silk/filter_kernels.h"

#include "silk/primitives.h"
#include "silk/trained_tables.h"

bool SilkCpuHasAvx2() {
#if SILK_HAVE_AVX2_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

const SilkKernelTable& SilkKernels() {
#if SILK_HAVE_SSE2_KERNELS && !defined(TAVIMO_PORTABLE_KERNELS)
#if SILK_HAVE_AVX2_KERNELS
  // Decided once: the CPU does not change under a running program.
  static const SilkKernelTable* const chosen = SilkCpuHasAvx2() ? &kSilkAvx2Kernels : &kSilkSse2Kernels;
  return *chosen;
#else
  return kSilkSse2Kernels;
#endif
#else
  return kSilkPlainKernels;
#endif
}

void SilkLpcSynthesisScaled(int32_t* lpcBuffer, const int16_t* aQ12, int32_t order, int32_t n,
                            const int32_t* in, int32_t gain, int16_t* dst) {
  const SilkKernelTable& k = SilkKernels();
  int32_t y[120];
  for (int32_t done = 0; done < n; done += 120) {
    const int32_t m = n - done < 120 ? n - done : 120;
    k.lpcSynthesis(lpcBuffer + done, aQ12, order, m, in + done, y);
    k.scaleToInt16(y, m, gain, dst + done);
  }
}

void SilkHighPassKernel(const int16_t* in, int32_t b0, int32_t b1, int32_t b2, int32_t a0n,
                        int32_t a1n, int32_t* s, int16_t* out, int32_t n) {
  // Per sample: y = s0 + x b0, then s0 = s1 + x b1 + 8 mulw16(y, -a0) and
  // s1 = 8 mulw16(y, -a1) + x b2. The sums wrap modulo 2^32, so the next y
  // is gathered as (s1 + x b1 + xNext b0) + 8 mulw16(y, -a0): from one
  // sample to the next only one product and one addition remain. The
  // feed-forward terms come from the kernel first; after the last sample
  // xNext is 0 and the same sum is the final s0.
  const SilkKernelTable& kernels = SilkKernels();
  int32_t ff1[480], ff2[480], y32[480];
  kernels.highPassFeedForward(in, n, b0, b1, b2, ff1, ff2);
  int32_t s1 = s[1];
  int32_t y = addw(s[0], mul16(in[0], b0));
  const int32_t a0Up = shlw(static_cast<int16_t>(a0n), 16);  // mulw16(y, -a0) as a high word
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
  for (int32_t k = 0; k < n; ++k) {
    const int32_t feedForward = addw(s1, ff1[k]);
    s1 = addw(shlw(mulw16(y, a1n), 3), ff2[k]);
    y32[k] = y;
    y = addw(feedForward, shlw(SilkMulHigh32(y, a0Up), 3));
  }
  s[0] = y;
  s[1] = s1;
  kernels.narrowRound(y32, n, 13, 1, out);
}

namespace {

struct InterpRowTable {
  alignas(16) int16_t rows[144][8];
};

InterpRowTable BuildInterpRows() {
  InterpRowTable table;
  const int16_t* T = SilkResamplerInterp144;
  for (int32_t r = 0; r < 144; ++r) {
    const int16_t* lo = T + 3 * r;
    const int16_t* hi = T + 3 * (143 - r);
    int16_t* row = table.rows[r];
    row[0] = lo[0];
    row[1] = lo[1];
    row[2] = lo[2];
    row[3] = hi[2];
    row[4] = hi[1];
    row[5] = hi[0];
    row[6] = 0;
    row[7] = 0;
  }
  return table;
}

}  // namespace

const int16_t (*SilkInterpRows())[8] {
  // Built once from the trained kernel (which is only known at link time),
  // then shared by every resampler.
  static const InterpRowTable table = BuildInterpRows();
  return table.rows;
}
