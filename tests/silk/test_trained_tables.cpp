// The decoder's statistical tables as compiled in from silk/data/trained_tables.txt
// and the embedding tool that compiles them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "silk/trained_tables.h"
#include "tools/train/fixed_values.h"

namespace {

namespace fs = std::filesystem;

// Copies a fixed-size array into a vector of int, so uint16_t and int16_t tables can be checked,
// compared and hashed alike; N is deduced from the array's declared type, so the length always
// matches the header.
template <typename T, size_t N>
std::vector<int> Values(const T (&a)[N]) {
  return std::vector<int>(a, a + N);
}

// Every trained table under its name in the text file, in the order of
// silk/trained_tables.h.
const std::vector<std::pair<std::string, std::vector<int>>>& AllTables() {
  // Built once, on the first call. The order matters: the hash test folds the tables in exactly
  // this sequence. The names must match the headers in the text file and the names that FixedCdfs
  // and NlsfBooks look up.
  static const std::vector<std::pair<std::string, std::vector<int>>> tables = {
      {"gain_cdf_voiced", Values(SilkGainCdfVoiced)},
      {"gain_cdf_unvoiced", Values(SilkGainCdfUnvoiced)},
      {"pitch_lag_cdf_8k", Values(SilkPitchLagCdf8k)},
      {"pitch_lag_cdf_12k", Values(SilkPitchLagCdf12k)},
      {"pitch_lag_cdf_16k", Values(SilkPitchLagCdf16k)},
      {"pitch_lag_cdf_24k", Values(SilkPitchLagCdf24k)},
      {"ltp_codebook_0", Values(SilkLtpCodebook0)},
      {"ltp_codebook_1", Values(SilkLtpCodebook1)},
      {"ltp_codebook_2", Values(SilkLtpCodebook2)},
      {"pulse_count_cdf", Values(SilkPulseCountCdf)},
      {"shell_cdf_t2", Values(SilkShellCdfT2)},
      {"shell_cdf_t3", Values(SilkShellCdfT3)},
      {"nlsf_cdf_voiced10", Values(SilkNlsfCdfVoiced10)},
      {"nlsf_vectors_voiced10", Values(SilkNlsfVectorsVoiced10)},
      {"nlsf_cdf_unvoiced10", Values(SilkNlsfCdfUnvoiced10)},
      {"nlsf_vectors_unvoiced10", Values(SilkNlsfVectorsUnvoiced10)},
      {"nlsf_cdf_voiced16", Values(SilkNlsfCdfVoiced16)},
      {"nlsf_vectors_voiced16", Values(SilkNlsfVectorsVoiced16)},
      {"nlsf_cdf_unvoiced16", Values(SilkNlsfCdfUnvoiced16)},
      {"nlsf_vectors_unvoiced16", Values(SilkNlsfVectorsUnvoiced16)},
      {"resampler_interp_144", Values(SilkResamplerInterp144)},
  };
  return tables;
}

// A linear search by name. An unknown name throws std::out_of_range carrying that name, and the
// test that asked for it fails.
const std::vector<int>& TableByName(const std::string& name) {
  for (const auto& t : AllTables()) {
    if (t.first == name) return t.second;
  }
  throw std::out_of_range(name);
}

// ---------------------------------------------------------------------------
// Cumulative tables

// A table made of consecutive cumulative rows; zeroWidth(row, symbol) names
// the symbols that cannot occur and must have width 0.
struct CdfCase {
  const char* name;
  std::vector<int> values;
  // The number of cumulative entries in each consecutive row, counting the leading 0 and the final
  // 65535; together the rows must add up to the whole table.
  std::vector<int> rowLengths;
  // Decides, from the row index and the symbol index, whether that symbol's width must be exactly
  // 0 rather than positive.
  bool (*zeroWidth)(int row, int symbol);
};

// For tables where every symbol can occur, so every width must be positive.
bool NoZeroWidth(int, int) { return false; }
// Shell splits: row p - 1 holds parent p; a child above the limit of the
// next table down cannot occur.
bool ShellT2Zero(int row, int k) { return k > 8 || (row + 1) - k > 8; }
// Row r holds parent r + 1, and symbol k splits it into k and r + 1 - k. For example, row 17
// (parent 18) with k = 3 leaves 15 on the other side; that is above 12, so the width must be 0.
bool ShellT3Zero(int row, int k) { return k > 12 || (row + 1) - k > 12; }

// For example, Repeat(21, 10) gives ten rows of 21 entries, 210 values, which is the size kSchema
// gives pulse_count_cdf.
std::vector<int> Repeat(int length, int times) { return std::vector<int>(times, length); }
// Parent p can split as 0..p, which is p + 1 symbols and so p + 2 cumulative entries.
// ShellRows(12) sums 3..14 to 102 and ShellRows(18) sums 3..20 to 207, matching the shell table
// sizes.
std::vector<int> ShellRows(int parents) {
  std::vector<int> r;
  for (int p = 1; p <= parents; ++p) r.push_back(p + 2);
  return r;
}
// Takes the counts by value and turns each stage of n codewords into a row of n + 1 entries. For
// example, voiced10 has 120 codewords over 6 stages, giving 126 entries.
std::vector<int> StageRows(std::vector<int> vectorCounts) {
  for (int& c : vectorCounts) c += 1;
  return vectorCounts;
}

// One case per cumulative table. A single-row table gives its full length as its only row, for
// example 65 entries for 64 gain symbols.
std::vector<CdfCase> CdfCases() {
  return {
      {"gain voiced", Values(SilkGainCdfVoiced), {65}, NoZeroWidth},
      {"gain unvoiced", Values(SilkGainCdfUnvoiced), {65}, NoZeroWidth},
      {"pitch lag 8k", Values(SilkPitchLagCdf8k), {130}, NoZeroWidth},
      {"pitch lag 12k", Values(SilkPitchLagCdf12k), {194}, NoZeroWidth},
      {"pitch lag 16k", Values(SilkPitchLagCdf16k), {258}, NoZeroWidth},
      {"pitch lag 24k", Values(SilkPitchLagCdf24k), {386}, NoZeroWidth},
      {"pulse count", Values(SilkPulseCountCdf), Repeat(21, 10), NoZeroWidth},
      {"shell T2", Values(SilkShellCdfT2), ShellRows(12), ShellT2Zero},
      {"shell T3", Values(SilkShellCdfT3), ShellRows(18), ShellT3Zero},
      {"nlsf voiced10", Values(SilkNlsfCdfVoiced10), StageRows({64, 16, 8, 8, 8, 16}), NoZeroWidth},
      {"nlsf unvoiced10", Values(SilkNlsfCdfUnvoiced10), StageRows({32, 8, 8, 8, 8, 8}), NoZeroWidth},
      {"nlsf voiced16", Values(SilkNlsfCdfVoiced16), StageRows({128, 16, 8, 8, 8, 8, 8, 8, 8, 16}),
       NoZeroWidth},
      {"nlsf unvoiced16", Values(SilkNlsfCdfUnvoiced16), StageRows({32, 8, 8, 8, 8, 8, 8, 8, 8, 8}),
       NoZeroWidth},
  };
}

// Walks each table row by row with a running offset. Each row must start at 0 and end at 65535,
// and each width between neighbouring entries must be positive unless zeroWidth says the symbol
// cannot occur.
TEST(TrainedTables, CumulativeTablesRiseFromZeroToFullScale) {
  for (const CdfCase& c : CdfCases()) {
    SCOPED_TRACE(c.name);
    size_t pos = 0;
    for (size_t row = 0; row < c.rowLengths.size(); ++row) {
      const int len = c.rowLengths[row];
      // Stops the whole test if the row lengths run past the end of the table, so nothing out of
      // bounds is ever read.
      ASSERT_LE(pos + len, c.values.size());
      const int* cdf = c.values.data() + pos;
      EXPECT_EQ(cdf[0], 0) << "row " << row;
      EXPECT_EQ(cdf[len - 1], 65535) << "row " << row;
      // Symbols 0..len-2; symbol s has the width between entries s and s + 1.
      for (int s = 0; s + 1 < len; ++s) {
        const int width = cdf[s + 1] - cdf[s];
        if (c.zeroWidth(static_cast<int>(row), s)) {
          EXPECT_EQ(width, 0) << "row " << row << " symbol " << s << " cannot occur";
        } else {
          EXPECT_GT(width, 0) << "row " << row << " symbol " << s;
        }
      }
      pos += len;
    }
    // Catches row lengths that fall short of the table, which the overrun check above cannot see.
    EXPECT_EQ(pos, c.values.size()) << "rows do not cover the table";
  }
}

// Where the order of the codewords is free, the most used one sits at the
// decoder's search start (its linear search finds the likely symbols first).
TEST(TrainedTables, FreeOrderStagesPutTheirMostUsedSymbolAtTheSearchStart) {
  // Each book's cumulative table is found as "nlsf_cdf_" plus the book's name. Its stages lie back
  // to back with n + 1 entries each, the same layout that StageRows builds.
  for (const auto& book : tavimo_tables::NlsfBooks()) {
    const std::string name = book.name;
    const std::vector<int>& cdf = TableByName("nlsf_cdf_" + name);
    size_t pos = 0;
    for (size_t stage = 0; stage < book.counts.size(); ++stage) {
      const int n = book.counts[stage];
      // Stage 0 of three books has fixed widths at its ends, and stage 1 of
      // voiced16 a fixed vector at index 0: their order is pinned.
      const bool pinned = (stage == 0 && name != "voiced16") || (stage == 1 && name == "voiced16");
      if (!pinned) {
        int best = 0;
        // Finds the widest symbol, which is the most probable one. The comparison is strictly
        // greater, so a tie keeps the lower index.
        for (int s = 1; s < n; ++s) {
          if (cdf[pos + s + 1] - cdf[pos + s] > cdf[pos + best + 1] - cdf[pos + best]) best = s;
        }
        // book.starts must name exactly that symbol for every stage that is not pinned.
        EXPECT_EQ(best, book.starts[stage]) << name << " stage " << stage;
      }
      // Moves past this stage's n + 1 entries even when the stage is pinned, so the offsets of
      // later stages stay correct.
      pos += n + 1;
    }
  }
}

// The pulse-count rows describe ever busier blocks as the rate level rises.
TEST(TrainedTables, PulseCountMeanGrowsWithRateLevel) {
  // Starts below any possible mean, so row 0 always passes.
  double previous = -1.0;
  for (int row = 0; row < 9; ++row) {
    // Rows 0 to 8, each 21 entries long, taken at fixed 21-entry strides.
    const uint16_t* cdf = SilkPulseCountCdf + 21 * row;
    double mass = 0.0, sum = 0.0;
    // The mean covers symbols 0 to 18 and is divided by their own total width, so it is a mean
    // over those symbols alone.
    for (int count = 0; count <= 18; ++count) {
      const double p = cdf[count + 1] - cdf[count];
      mass += p;
      sum += p * count;
    }
    const double mean = sum / mass;
    EXPECT_GT(mean, previous) << "rate level " << row;
    previous = mean;
  }
}

// ---------------------------------------------------------------------------
// Values fixed by the bitstream format, at their places.

TEST(TrainedTables, FixedValuesStandAtTheirPlaces) {
  // For each fixed span, the first head.size() values at offset, and the last tail.size() values
  // of the span that is entries long, must equal the fixed lists.
  for (const tavimo_tables::FixedCdfEnds& e : tavimo_tables::FixedCdfs()) {
    SCOPED_TRACE(e.table);
    const std::vector<int>& table = TableByName(e.table);
    // Stops the test before a span that runs past the table could be read.
    ASSERT_LE(static_cast<size_t>(e.offset + e.entries), table.size());
    const auto first = table.begin() + e.offset;
    EXPECT_EQ(std::vector<int>(first, first + static_cast<long>(e.head.size())), e.head) << "head";
    const auto end = first + e.entries;
    EXPECT_EQ(std::vector<int>(end - static_cast<long>(e.tail.size()), end), e.tail) << "tail";
  }
  // Each run must appear value for value, starting at its offset.
  for (const tavimo_tables::FixedRun& run : tavimo_tables::FixedRuns()) {
    SCOPED_TRACE(std::string(run.table) + " at " + std::to_string(run.offset));
    const std::vector<int>& table = TableByName(run.table);
    ASSERT_LE(run.offset + run.values.size(), table.size());
    const auto first = table.begin() + run.offset;
    EXPECT_EQ(std::vector<int>(first, first + static_cast<long>(run.values.size())), run.values);
  }
}

// ---------------------------------------------------------------------------
// NLSF codebooks

struct NlsfBook {
  const char* name;
  // All vectors of all stages laid end to end, order values per vector.
  std::vector<int> vectors;
  int order;
  // The number of vectors in each stage; these repeat the counts given to StageRows above.
  std::vector<int> counts;
};

TEST(TrainedTables, NlsfVectorsHaveTheirShapes) {
  const std::vector<NlsfBook> books = {
      {"voiced10", Values(SilkNlsfVectorsVoiced10), 10, {64, 16, 8, 8, 8, 16}},
      {"unvoiced10", Values(SilkNlsfVectorsUnvoiced10), 10, {32, 8, 8, 8, 8, 8}},
      {"voiced16", Values(SilkNlsfVectorsVoiced16), 16, {128, 16, 8, 8, 8, 8, 8, 8, 8, 16}},
      {"unvoiced16", Values(SilkNlsfVectorsUnvoiced16), 16, {32, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
  };
  for (const NlsfBook& book : books) {
    SCOPED_TRACE(book.name);
    size_t pos = 0;
    for (size_t stage = 0; stage < book.counts.size(); ++stage) {
      // Reset for each stage, so a vector counts as repeated only within its own stage.
      std::set<std::vector<int>> seen;
      for (int v = 0; v < book.counts[stage]; ++v) {
        // Takes the next order values as one vector and advances pos to the vector after it.
        const std::vector<int> vec(book.vectors.begin() + static_cast<long>(pos),
                                   book.vectors.begin() + static_cast<long>(pos + book.order));
        pos += book.order;
        EXPECT_TRUE(seen.insert(vec).second) << "stage " << stage << " vector " << v << " repeats";
        for (int i = 0; i < book.order; ++i) {
          if (stage == 0) {
            // Absolute frequencies: increasing, inside the usable band.
            EXPECT_GE(vec[i], tavimo_tables::kNlsfStage0Min) << "vector " << v;
            EXPECT_LE(vec[i], tavimo_tables::kNlsfStage0Max) << "vector " << v;
            if (i > 0) {
              EXPECT_GT(vec[i], vec[i - 1]) << "vector " << v << " entry " << i;
            }
          } else {
            // Later stages hold signed corrections, bounded in magnitude and not ordered.
            EXPECT_LE(std::abs(vec[i]), tavimo_tables::kNlsfCorrectionMax) << "stage " << stage << " vector " << v;
          }
        }
      }
    }
    // Checks the vectors fill the table exactly. For example, voiced16 has 216 vectors of 16
    // values, 3456 in all, the size kSchema gives it.
    EXPECT_EQ(pos, book.vectors.size());
  }
}

// ---------------------------------------------------------------------------
// LTP codebooks: five-tap predictors in Q14 within the limits the decoder's
// synthesis is built for.

TEST(TrainedTables, LtpRowsStayWithinTheirLimits) {
  const std::vector<std::pair<const char*, std::vector<int>>> books = {
      {"codebook 0", Values(SilkLtpCodebook0)},
      {"codebook 1", Values(SilkLtpCodebook1)},
      {"codebook 2", Values(SilkLtpCodebook2)},
  };
  for (const auto& [name, taps] : books) {
    SCOPED_TRACE(name);
    std::set<std::vector<int>> seen;
    // Five taps per row, so 50, 100 and 200 values give 10, 20 and 40 rows.
    const int rows = static_cast<int>(taps.size()) / 5;
    for (int r = 0; r < rows; ++r) {
      const int* t = taps.data() + 5 * r;
      // A row equal to an earlier row of the same codebook fails.
      EXPECT_TRUE(seen.insert(std::vector<int>(t, t + 5)).second) << "row " << r << " repeats";
      int sum = 0;
      for (int k = 0; k < 5; ++k) {
        EXPECT_LE(std::abs(t[k]), tavimo_tables::kLtpTapLimit) << "row " << r;
        sum += t[k];
      }
      // Besides the limit on each tap, the sum of the five taps must lie in its own range.
      EXPECT_GE(sum, tavimo_tables::kLtpRowSumMin) << "row " << r;
      EXPECT_LE(sum, tavimo_tables::kLtpRowSumMax) << "row " << r;
    }
  }
}

// ---------------------------------------------------------------------------
// Interpolation kernel: phase r uses row r for the first three taps and row
// 143 - r reversed for the last three.

TEST(TrainedTables, InterpolationKernelIsSmoothWithUnitGain) {
  // Views the 432 flat values as 144 rows of three taps each.
  const int16_t(*rows)[3] = reinterpret_cast<const int16_t(*)[3]>(SilkResamplerInterp144);
  for (int r = 0; r < 144; ++r) {
    // Sums all six taps used by phase r: row r forward plus row 143 - r. Phase 0, for example,
    // pairs row 0 with row 143.
    const int dc = rows[r][0] + rows[r][1] + rows[r][2] + rows[143 - r][2] + rows[143 - r][1] +
                   rows[143 - r][0];
    // 32768 stands for a gain of 1 in Q15; a tolerance of 32 allows for rounding of the stored
    // taps.
    EXPECT_NEAR(dc, 32768, 32) << "phase " << r;
    // The tap nearest the output position fades as the phase moves away from it.
    if (r > 0) {
      // Must fall strictly at every step, so no two neighbouring phases share a value.
      EXPECT_LT(rows[r][2], rows[r - 1][2]) << "phase " << r;
    }
  }
  // Every tap varies smoothly with the phase: no kinks where the free rows
  // meet the fixed ones.
  for (int k = 0; k < 3; ++k) {
    for (int r = 1; r < 143; ++r) {
      // The second difference across three neighbouring phases; it is checked for phases 1..142,
      // the ones that have both neighbours.
      const int second = rows[r - 1][k] - 2 * rows[r][k] + rows[r + 1][k];
      EXPECT_LE(std::abs(second), 16) << "tap " << k << " phase " << r;
    }
  }
}

// ---------------------------------------------------------------------------
// The tables are the format.

// Every voice file Tavimo's encoder has written was coded with these tables,
// and decodes as intended only with them: a stream coded with other tables
// comes out as noise. This hash of all their values (in the order of
// silk/trained_tables.h) pins them.
TEST(TrainedTables, AreTheFormatOfEveryFileOurEncoderWrote) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the values as int32, little-endian
  // Folds the four bytes of each value, lowest first. A negative int16 entry contributes its
  // two's-complement 32-bit bytes, so the sign is part of the hash.
  auto add = [&h](const std::vector<int>& values) {
    for (int v : values) {
      const uint32_t u = static_cast<uint32_t>(v);
      for (int b = 0; b < 4; ++b) {
        h ^= (u >> (8 * b)) & 0xFFu;
        h *= 1099511628211ull;
      }
    }
  };
  // Changing the order of AllTables changes the hash even if no value changes.
  for (const auto& table : AllTables()) add(table.second);
  EXPECT_EQ(h, 0x9a5f513e503d353cull)
      << std::hex << "got 0x" << h
      << ": the decoder's tables changed. Every voice file users have made with Tavimo was coded "
         "with the old tables and would now decode as noise. Tables that have shipped are the "
         "format; do not change them.";
}

// ---------------------------------------------------------------------------
// The embedding tool

std::string ToolPath() { return TAVIMO_BINARY_DIR "/bin/tavimo-embed-tables"; }

struct SchemaEntry {
  // The number of values the tool must find under this header.
  const char* name;
  int count;
};
// The order here fixes where each table sits in the files ValidLines writes, so the indices passed
// to HeaderLine and ValuesLine refer to this array.
const SchemaEntry kSchema[] = {
    {"gain_cdf_voiced", 65},          {"gain_cdf_unvoiced", 65},
    {"pitch_lag_cdf_8k", 130},        {"pitch_lag_cdf_12k", 194},
    {"pitch_lag_cdf_16k", 258},       {"pitch_lag_cdf_24k", 386},
    {"ltp_codebook_0", 50},           {"ltp_codebook_1", 100},
    {"ltp_codebook_2", 200},          {"pulse_count_cdf", 210},
    {"shell_cdf_t2", 102},            {"shell_cdf_t3", 207},
    {"nlsf_cdf_voiced10", 126},       {"nlsf_vectors_voiced10", 1200},
    {"nlsf_cdf_unvoiced10", 78},      {"nlsf_vectors_unvoiced10", 720},
    {"nlsf_cdf_voiced16", 226},       {"nlsf_vectors_voiced16", 3456},
    {"nlsf_cdf_unvoiced16", 114},     {"nlsf_vectors_unvoiced16", 1664},
    {"resampler_interp_144", 432},
};
constexpr int kTables = static_cast<int>(std::size(kSchema));

// A minimal valid file: line 1 a comment, then for table t its header on
// line 2 + 2t and all its values (7) on line 3 + 2t.
std::vector<std::string> ValidLines() {
  std::vector<std::string> lines = {"# test tables"};
  for (const SchemaEntry& e : kSchema) {
    lines.push_back(std::string("[") + e.name + "]");
    std::string values;
    // Every value is 7, which is in range for both the uint16 and int16 tables.
    for (int i = 0; i < e.count; ++i) values += (i ? " 7" : "7");
    lines.push_back(values);
  }
  return lines;
}
int HeaderLine(int table) { return 2 + 2 * table; }
// These numbers start at 1; mutations index the lines vector with the number minus 1.
int ValuesLine(int table) { return 3 + 2 * table; }

class TableTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the directory unique, so parallel runs and different
    // tests never share files.
    dir_ = fs::temp_directory_path() /
           ("tavimo-embed-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool on text; returns its exit status and keeps stderr.
  int Run(const std::string& text, const std::string& outName = "out.cpp") {
    const fs::path in = dir_ / "tables.txt";
    // The temporary stream is flushed and closed at the end of this statement, before the tool
    // reads the file.
    std::ofstream(in, std::ios::binary) << text;
    // Each path is single-quoted for the shell, and the tool's stderr is sent to err.txt so it can
    // be read back afterwards.
    const std::string cmd = "'" + ToolPath() + "' '" + in.string() + "' '" +
                            (dir_ / outName).string() + "' 2>'" + (dir_ / "err.txt").string() + "'";
    const int raw = std::system(cmd.c_str());
    std::ifstream err(dir_ / "err.txt");
    stderr_.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    // Returns -1 if the tool did not exit normally, which matches neither 0 nor 1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ / name, std::ios::binary);
    // Returns an empty string if the file does not exist.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  static std::string Join(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string s;
    // Puts eol after every line, including the last.
    for (const std::string& l : lines) s += l + eol;
    return s;
  }

  fs::path dir_;
  std::string stderr_;
};

TEST_F(TableTools, AcceptsCommasCommentsAndLineBreaksAlike) {
  ASSERT_EQ(Run(Join(ValidLines())), 0) << stderr_;
  const std::string plain = Read("out.cpp");
  // The declarations must show the element types: uint16_t for the cumulative tables and int16_t
  // for the kernel.
  EXPECT_NE(plain.find("const uint16_t SilkGainCdfVoiced[65] = {"), std::string::npos);
  EXPECT_NE(plain.find("const int16_t SilkResamplerInterp144[432] = {"), std::string::npos);

  // Same values, written with commas, comments, CRLF and one value per line.
  std::vector<std::string> lines = {"\xEF\xBB\xBF# test tables  # with a BOM"};
  for (const SchemaEntry& e : kSchema) {
    lines.push_back(std::string("  [") + e.name + "]   # header comment");
    // Alternates "7," and ",7 # c", so commas both trail and lead, and comments follow values.
    for (int i = 0; i < e.count; ++i) lines.push_back(i % 2 ? "7," : ",7 # c");
  }
  // CRLF line endings, written to a second output so both results can be compared.
  ASSERT_EQ(Run(Join(lines, "\r\n"), "out2.cpp"), 0) << stderr_;
  const std::string other = Read("out2.cpp");
  // Only the first line (which names the input file) may differ.
  EXPECT_EQ(plain.substr(plain.find('\n')), other.substr(other.find('\n')));
}

struct BadFileCase {
  const char* label;
  // Changes a copy of ValidLines in place to plant one fault.
  void (*mutate)(std::vector<std::string>& lines);
  int line;             // line the error must point at
  const char* message;  // part of the message
};

const BadFileCase kBadFiles[] = {
    {"one value short", [](auto& l) { l[ValuesLine(3) - 1].erase(0, 2); }, HeaderLine(3),
     "has 193 values, expected 194"},
    {"one value extra", [](auto& l) { l[ValuesLine(20) - 1] += ",7"; }, HeaderLine(20),
     "has 433 values, expected 432"},
    {"unknown table", [](auto& l) { l.insert(l.begin() + 1, "[gain_cdf_other]"); }, 2,
     "unknown table [gain_cdf_other]"},
    {"table twice", [](auto& l) { l.push_back("[ltp_codebook_0]"); }, 2 * kTables + 2,
     "appears again"},
    {"table missing", [](auto& l) { l.resize(l.size() - 2); }, 2 * kTables - 1,
     "[resampler_interp_144] is missing"},
    {"uint16 above range", [](auto& l) { l[ValuesLine(0) - 1] += " 65536"; }, ValuesLine(0),
     "out of range for uint16"},
    {"uint16 negative", [](auto& l) { l[ValuesLine(9) - 1].replace(0, 1, "-1"); }, ValuesLine(9),
     "out of range for uint16"},
    {"int16 above range", [](auto& l) { l[ValuesLine(6) - 1].replace(0, 1, "32768"); },
     ValuesLine(6), "out of range for int16"},
    {"int16 below range", [](auto& l) { l[ValuesLine(6) - 1].replace(0, 1, "-32769"); },
     ValuesLine(6), "out of range for int16"},
    {"huge value", [](auto& l) { l[ValuesLine(6) - 1].replace(0, 1, "99999999999999999999999"); },
     ValuesLine(6), "out of range"},
    {"not a number", [](auto& l) { l[ValuesLine(1) - 1].replace(0, 1, "7a"); }, ValuesLine(1),
     "'7a' in [gain_cdf_unvoiced] is not a decimal integer"},
    {"fraction", [](auto& l) { l[ValuesLine(1) - 1].replace(0, 1, "1.5"); }, ValuesLine(1),
     "not a decimal integer"},
    {"value before any table", [](auto& l) { l[0] = "12"; }, 1, "before the first [name] line"},
    {"broken header", [](auto& l) { l[HeaderLine(2) - 1] = "[pitch_lag_cdf_8k"; }, HeaderLine(2),
     "malformed table header"},
};

// Each case starts from a fresh ValidLines. The tool must exit with 1, print "tables.txt:<line>:
// error: " with the expected line and message, and write no output.
TEST_F(TableTools, RejectsMalformedFilesWithTheLineOfTheFault) {
  for (const BadFileCase& c : kBadFiles) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines = ValidLines();
    c.mutate(lines);
    // Removes output left by an earlier case, so the existence check below reflects only this run.
    fs::remove(dir_ / "out.cpp");
    EXPECT_EQ(Run(Join(lines)), 1);
    EXPECT_NE(stderr_.find("tables.txt:" + std::to_string(c.line) + ": error: "), std::string::npos)
        << stderr_;
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << "no output on error";
  }
}

TEST_F(TableTools, RejectsAMissingInputFile) {
  // Calls the tool directly rather than through Run, since Run always writes an input file first;
  // stderr is discarded.
  const std::string cmd = "'" + ToolPath() + "' '" + (dir_ / "absent.txt").string() + "' '" +
                          (dir_ / "out.cpp").string() + "' 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  // Even when the input cannot be opened, no output file may appear.
  EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
}

}  // namespace
