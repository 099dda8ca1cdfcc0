// Side information of one frame: rate, type and offset, gains, NLSFs and
// their interpolation, pitch lags and LTP taps, seed, pulses, voice activity,
// frame end, and the bytes left in the packet.
#pragma once

#include <cstdint>

#include "frame_params.h"

struct SilkDecoderState;

// fullDecoding 0 (the redundancy search) skips only the NLSF-to-LPC conversion.
void SilkDecodeSideInfo(SilkDecoderState* state, SilkFrameParams* params, int32_t* pulses,
                        int32_t fullDecoding);

// The frame's two coefficient sets (Q12) from its NLSFs: [1] from nlsf,
// [0] from the NLSFs interpolated from lastNlsf by interpFactor (0..3), or a
// copy of [1] when interpFactor is 4. Fills `order` values of each.
void SilkNlsfToFrameLpc(const int32_t* lastNlsf, const int32_t* nlsf, int32_t interpFactor,
                        int32_t order, int16_t lpcCoefs[2][16]);

void SilkDequantGains(int32_t gains[4], const int32_t indices[4], int32_t* lastIndex,
                      int32_t relative);

// 2^(x / 128), approximated; x in Q7.
int32_t SilkLog2Lin(int32_t x);
