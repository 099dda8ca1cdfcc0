/*
 * Reads and writes the decoder's text table file as an ordered list of named integer tables.
 * ReadTableFile drops '#' comments, treats commas, tabs and carriage returns as spaces, opens a
 * new table at each "[name]" word and appends every other word, which must be a whole decimal
 * integer, to the latest table. TableSet keeps the tables in file order, and both operator[]
 * overloads find a table by a linear scan, throwing when it is absent. WriteTableFile writes the
 * header, then each table with its description line, if it has one, and its values laid out in
 * rows by RowLengths.
 */
#include "tools/train/table_file.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/train/fixed_values.h"

namespace tavimo_tables {

// Duplicate headers are kept as separate tables, so the first one in file order is the one this
// scan returns.
std::vector<int>& TableSet::operator[](const std::string& name) {
  for (auto& t : tables) {
    if (t.first == name) return t.second;
  }
  throw std::runtime_error("no table [" + name + "]");
}

const std::vector<int>& TableSet::operator[](const std::string& name) const {
  for (const auto& t : tables) {
    if (t.first == name) return t.second;
  }
  throw std::runtime_error("no table [" + name + "]");
}

TableSet ReadTableFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  TableSet set;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    // Comments are cut before tokenizing, so a header written after a '#' on the same line is
    // ignored.
    if (hash != std::string::npos) line.erase(hash);
    for (char& c : line) {
      if (c == ',' || c == '\r' || c == '\t') c = ' ';
    }
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      // Words never contain spaces, so "[a b]" splits into "[a" and "b]" and throws as a bad
      // header; "[]" opens a table with an empty name.
      if (w.front() == '[') {
        if (w.back() != ']') throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": bad header");
        set.tables.push_back({w.substr(1, w.size() - 2), {}});
        continue;
      }
      if (set.tables.empty()) throw std::runtime_error(path + ": value before the first table");
      char* end = nullptr;
      // Base 10 only, and end must reach the terminator: "12x" and "1.5" are rejected, while "+7"
      // and "-3" are accepted.
      const long v = std::strtol(w.c_str(), &end, 10);
      if (end == nullptr || *end != '\0') {
        throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": not a number: " + w);
      }
      set.tables.back().second.push_back(static_cast<int>(v));
    }
  }
  return set;
}

namespace {

// Only tables named here get a "# ..." line when written; any other table is written without one.
const std::map<std::string, std::string>& Descriptions() {
  static const std::map<std::string, std::string> k = {
      {"gain_cdf_voiced", "first gain index of a packet, voiced frames (64 symbols)"},
      {"gain_cdf_unvoiced", "first gain index of a packet, unvoiced frames (64 symbols)"},
      {"pitch_lag_cdf_8k", "pitch lag index at 8 kHz (129 symbols)"},
      {"pitch_lag_cdf_12k", "pitch lag index at 12 kHz (193 symbols)"},
      {"pitch_lag_cdf_16k", "pitch lag index at 16 kHz (257 symbols)"},
      {"pitch_lag_cdf_24k", "pitch lag index at 24 kHz (385 symbols)"},
      {"ltp_codebook_0", "LTP taps, low periodicity: 10 rows of 5, Q14"},
      {"ltp_codebook_1", "LTP taps, medium periodicity: 20 rows of 5, Q14"},
      {"ltp_codebook_2", "LTP taps, high periodicity: 40 rows of 5, Q14"},
      {"pulse_count_cdf", "pulses per block: rate levels 0..8, then the row after an escape; 21 each"},
      {"shell_cdf_t2", "left-half pulse count of an 8-sample half, parents 1..12"},
      {"shell_cdf_t3", "left-half pulse count of a 16-sample block, parents 1..18"},
      {"nlsf_cdf_voiced10", "order 10 voiced NLSF stages: 64, 16, 8, 8, 8, 16 symbols"},
      {"nlsf_vectors_voiced10", "order 10 voiced NLSF vectors, stage by stage, Q15"},
      {"nlsf_cdf_unvoiced10", "order 10 unvoiced NLSF stages: 32, 8, 8, 8, 8, 8 symbols"},
      {"nlsf_vectors_unvoiced10", "order 10 unvoiced NLSF vectors, stage by stage, Q15"},
      {"nlsf_cdf_voiced16", "order 16 voiced NLSF stages: 128, 16, 8 x 7, 16 symbols"},
      {"nlsf_vectors_voiced16", "order 16 voiced NLSF vectors, stage by stage, Q15"},
      {"nlsf_cdf_unvoiced16", "order 16 unvoiced NLSF stages: 32, then 8 x 9 symbols"},
      {"nlsf_vectors_unvoiced16", "order 16 unvoiced NLSF vectors, stage by stage, Q15"},
      {"resampler_interp_144", "6-tap interpolation kernel, 144 phases of 3 taps, Q15"},
  };
  return k;
}

// How a table's values are broken into lines: one row per line.
std::vector<size_t> RowLengths(const std::string& name, size_t count) {
  // repeat gives count / w full rows of width w; a shorter remainder gets no row here and is
  // written one value per line by WriteTableFile, e.g. 11 values at width 5 give two rows and one
  // leftover line.
  auto repeat = [count](size_t w) { return std::vector<size_t>(count / w, w); };
  if (name.rfind("ltp_codebook", 0) == 0) return repeat(5);
  if (name == "pulse_count_cdf") return repeat(21);
  if (name == "resampler_interp_144") return repeat(3);
  // A shell row for parent p holds the p + 2 cumulative entries of its p + 1 left counts, e.g.
  // parent 1 gives {0, 32615, 65535}; twelve parents give 102 values.
  if (name.rfind("shell_cdf_", 0) == 0) {
    std::vector<size_t> r;
    const int parents = name == "shell_cdf_t2" ? 12 : 18;
    for (int p = 1; p <= parents; ++p) r.push_back(static_cast<size_t>(p) + 2);
    return r;
  }
  // NLSF CDF rows are one stage each, of count + 1 entries (voiced10: 65, 17, 9, 9, 9, 17); NLSF
  // vector tables get one vector of `order` values per line.
  for (const NlsfBookShape& b : NlsfBooks()) {
    if (name == std::string("nlsf_cdf_") + b.name) {
      std::vector<size_t> r;
      for (int c : b.counts) r.push_back(static_cast<size_t>(c) + 1);
      return r;
    }
    if (name == std::string("nlsf_vectors_") + b.name) return repeat(static_cast<size_t>(b.order));
  }
  // Any other table goes 16 per line with a short last line: 65 values give four lines of 16 and
  // one of 1.
  std::vector<size_t> r(count / 16, 16);
  if (count % 16) r.push_back(count % 16);
  return r;
}

}  // namespace

void WriteTableFile(const std::string& path, const std::string& header, const TableSet& set) {
  std::ostringstream out;
  out << header;
  // A header without a final newline gets one, then a blank line follows; an empty header leaves
  // the file starting with a blank line.
  if (!header.empty() && header.back() != '\n') out << '\n';
  out << '\n';
  for (const auto& [name, values] : set.tables) {
    const auto d = Descriptions().find(name);
    if (d != Descriptions().end()) out << "# " << d->second << '\n';
    out << '[' << name << "]\n";
    size_t pos = 0;
    for (size_t n : RowLengths(name, values.size())) {
      // Rows longer than 22 values wrap into chunks of 22: a 129-entry NLSF stage gives five lines
      // of 22 and one of 19.
      for (size_t i = 0; i < n; i += 22) {
        for (size_t j = i; j < n && j < i + 22; ++j) out << (j > i ? " " : "") << values[pos + j];
        out << '\n';
      }
      pos += n;
    }
    for (; pos < values.size(); ++pos) out << values[pos] << '\n';
    out << '\n';
  }
  std::string text = out.str();
  // Each table ends with a blank line, so the text ends in two newlines; dropping one leaves
  // exactly one at the end of the file.
  text.pop_back();  // one newline at the end
  // Binary mode writes '\n' unchanged on every platform, and both a failed open and a failed write
  // throw.
  std::ofstream f(path, std::ios::binary);
  if (!f || !(f << text)) throw std::runtime_error("cannot write " + path);
}

}  // namespace tavimo_tables
