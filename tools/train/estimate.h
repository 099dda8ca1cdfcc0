// Re-estimation of the decoder's trained tables from what the encoder saw
// (corpus_stats.h). Every function keeps the entries the format fixes
// (fixed_values.h) and the limits the tables must respect.
#pragma once

#include <string>
#include <vector>

#include "tools/train/corpus_stats.h"
#include "tools/train/table_file.h"

namespace tavimo_train {

// Integer widths summing to `total`, proportional to the weights; a symbol
// with weight > 0 gets at least 1, a symbol with weight 0 gets 0.
std::vector<int> Widths(const std::vector<double>& weights, int total);

// First-gain and pitch-lag tables: counts plus a small prior between the
// fixed head and tail.
void EstimateGainAndLag(const CorpusStats& s, tavimo_tables::TableSet* t);

// Shell split tables T2 and T3 (parents above the fixed first three).
void EstimateShell(const CorpusStats& s, tavimo_tables::TableSet* t);

// Pulse-count rows 1..8: the rate level is the row that codes a frame's
// counts in the fewest bits, so rows and the frames' choices are
// re-estimated together (k-means in bits).
void EstimatePulseRows(const CorpusStats& s, tavimo_tables::TableSet* t, std::string* log);

// LTP codebooks: k-means of the subframes' optimal filters under the
// normalised error E - 2 b.c + b'Rb plus lambda times the index bits, with
// the encoder's search (periodicity codebook per frame, row per subframe).
void EstimateLtp(const CorpusStats& s, tavimo_tables::TableSet* t, std::string* log);

// NLSF codebooks: stage-wise weighted k-means (fresh: grown by splitting;
// otherwise starting from the current codebook), then joint refinement with
// the encoder's survivor search, which decodes and stabilises as the
// decoder does; stage CDFs from the index counts.
void EstimateNlsf(const CorpusStats& s, bool fresh, tavimo_tables::TableSet* t, std::string* log);

}  // namespace tavimo_train
