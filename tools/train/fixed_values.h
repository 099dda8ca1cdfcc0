// The entries of the decoder's trained tables that the bitstream format
// fixes, and the shapes of those tables. One copy, used by the table trainer
// (which keeps every fixed entry at its place) and by the table tests.
#pragma once

#include <cstdint>
#include <vector>

namespace tavimo_tables {

// A cumulative table whose first entries (`head`) and last entries (`tail`)
// are fixed; the symbols between them are free.
struct FixedCdfEnds {
  const char* table;       // name in the table file
  int offset;              // index of the table's first entry within the named table
  int entries;             // entries of this table (symbols + 1)
  int searchStart;
  std::vector<int> head;   // fixed cdf[0..head.size())
  std::vector<int> tail;   // fixed cdf[entries - tail.size() .. entries)
};

inline const std::vector<FixedCdfEnds>& FixedCdfs() {
  static const std::vector<FixedCdfEnds> k = {
      {"gain_cdf_voiced", 0, 65, 32, {0, 18, 45, 94, 181, 320}, {65501, 65513, 65524, 65535}},
      {"gain_cdf_unvoiced", 0, 65, 32, {0, 214, 581, 1261, 2376}, {65505, 65521, 65535}},
      {"pitch_lag_cdf_8k", 0, 130, 43, {0, 194, 395, 608}, {65492, 65535}},
      {"pitch_lag_cdf_12k", 0, 194, 64, {0, 132, 266, 402}, {65490, 65535}},
      {"pitch_lag_cdf_16k", 0, 258, 86, {0, 106, 213, 321}, {65514, 65535}},
      {"pitch_lag_cdf_24k", 0, 386, 128, {0, 253, 505, 757}, {65521, 65535}},
      {"nlsf_cdf_voiced10", 0, 65, 23, {0, 2658, 4420, 6107, 7757, 9408}, {65023, 65279, 65535}},
      {"nlsf_cdf_unvoiced10", 0, 33, 5, {0, 17096, 24130, 28997, 33179, 36696},
       {64576, 65056, 65535}},
      {"nlsf_cdf_unvoiced16", 0, 33, 5, {0, 19099, 26957, 30639, 34242, 37546},
       {64574, 65054, 65535}},
  };
  return k;
}

// Whole rows fixed inside a table: `values` at `offset`.
struct FixedRun {
  const char* table;
  int offset;
  std::vector<int> values;
};

inline const std::vector<FixedRun>& FixedRuns() {
  static const std::vector<FixedRun> k = {
      {"ltp_codebook_0", 0, {594, 984, 2840, 1021, 669}},
      {"ltp_codebook_0", 45, {1435, -644, 3993, -612, -2063}},
      {"ltp_codebook_1", 0, {1655, 2918, 5001, 3010, 1775}},
      {"ltp_codebook_2", 0, {-278, 415, 9345, 7106, -431}},
      {"ltp_codebook_2", 195, {518, -66, 1718, 415, 11435}},
      {"pulse_count_cdf", 0, {0, 47113, 61501, 64590, 65125, 65277, 65352, 65407, 65450, 65474, 65488,
                              65501, 65508, 65514, 65516, 65520, 65521, 65523, 65524, 65526, 65535}},
      {"pulse_count_cdf", 189, {0, 1, 3, 91, 4521, 14708, 28329, 41955, 52116, 58375, 61729,
                                63534, 64459, 64924, 65092, 65164, 65182, 65198, 65203, 65211, 65535}},
      {"shell_cdf_t2", 0, {0, 32615, 65535, 0, 14447, 50912, 65535, 0, 6301, 32587, 59361, 65535}},
      {"shell_cdf_t3", 0, {0, 32324, 65535, 0, 15328, 49505, 65535, 0, 7474, 32344, 57955, 65535}},
      {"nlsf_vectors_voiced10", 0, {2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142}},
      {"nlsf_vectors_unvoiced10", 0, {1877, 4646, 7712, 10745, 13964, 17028, 20239, 23182, 26471, 29287}},
      {"nlsf_vectors_voiced16", 0, {1170, 2278, 3658, 5374, 7666, 9113, 11298, 13304, 15371, 17549,
                                    19587, 21487, 23798, 26038, 28318, 30201}},
      {"nlsf_vectors_voiced16", 128 * 16, {150, 168, -17, -107, -142, -229, -320, -406, -503, -620,
                                           -867, -935, -902, -680, -398, -114}},
      {"nlsf_vectors_unvoiced16", 0, {1309, 3060, 5071, 6996, 9028, 10938, 12934, 14891, 16933,
                                      18854, 20792, 22764, 24753, 26659, 28626, 30501}},
      {"resampler_interp_144", 0, {-647, 1884, 30078, -625, 1736, 30044, -603, 1591, 30005}},
      {"resampler_interp_144", 3 * 71, {346, -3283, 19430, 350, -3286, 19194}},
      {"resampler_interp_144", 3 * 142, {81, -901, 2409, 73, -851, 2207}},
  };
  return k;
}

// The NLSF codebooks: order, vectors per stage, search starts, spacings.
struct NlsfBookShape {
  const char* name;  // suffix of nlsf_cdf_ / nlsf_vectors_
  int order;
  bool voiced;
  std::vector<int> counts;
  std::vector<int> starts;
};

inline const std::vector<NlsfBookShape>& NlsfBooks() {
  static const std::vector<NlsfBookShape> k = {
      {"voiced10", 10, true, {64, 16, 8, 8, 8, 16}, {23, 8, 5, 5, 5, 9}},
      {"unvoiced10", 10, false, {32, 8, 8, 8, 8, 8}, {5, 3, 4, 4, 5, 5}},
      {"voiced16", 16, true, {128, 16, 8, 8, 8, 8, 8, 8, 8, 16}, {42, 8, 4, 5, 5, 5, 5, 5, 5, 9}},
      {"unvoiced16", 16, false, {32, 8, 8, 8, 8, 8, 8, 8, 8, 8}, {5, 2, 2, 2, 2, 2, 2, 3, 3, 4}},
  };
  return k;
}

// Limits the decoder's tables must keep.
constexpr int kNlsfStage0Min = 454;
constexpr int kNlsfStage0Max = 32075;
constexpr int kNlsfCorrectionMax = 1687;
constexpr int kLtpTapLimit = 16384;
constexpr int kLtpRowSumMin = -4096;
constexpr int kLtpRowSumMax = 20480;
constexpr int kLtpRows[3] = {10, 20, 40};

// Shell split tables: parents 1..maxParent, children at most childLimit.
constexpr int kShellT2Parents = 12, kShellT2ChildLimit = 8;
constexpr int kShellT3Parents = 18, kShellT3ChildLimit = 12;

// Whether a split of `parent` pulses with `left` on the left cannot occur.
inline bool ShellSplitImpossible(int parent, int left, int childLimit) {
  return left > childLimit || parent - left > childLimit;
}

}  // namespace tavimo_tables
