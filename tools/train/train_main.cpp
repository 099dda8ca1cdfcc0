// tavimo-train-tables: one round of table training. Codes the training
// speech with the tables compiled into this build (which must be the tables
// of --tables), collects what the encoder saw, re-estimates the tables and
// writes them. scripts/train_tables.sh runs the rounds; tools/train/README.md
// describes the method.
//
//   tavimo-train-tables --corpus DIR --tables IN.txt --out OUT.txt
//                       [--figures FILE] [--log FILE] [--jobs N] [--fresh]
//                       [--max-files N] [--header FILE]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/train/corpus_stats.h"
#include "tools/train/estimate.h"
#include "tools/train/table_file.h"

using namespace tavimo_train;

namespace {

// Exit status 2 marks a usage error, apart from status 1, which main returns when training itself
// fails.
int Usage() {
  std::fprintf(stderr,
               "usage: tavimo-train-tables --corpus DIR --tables IN.txt --out OUT.txt [--figures FILE]\n"
               "                           [--log FILE] [--jobs N] [--fresh] [--max-files N] [--header FILE]\n");
  return 2;
}

// The header file is used verbatim; WriteTableFile adds the final newline when it is missing.
std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus, tablesIn, out, figuresPath, logPath, headerPath;
  int jobs = 1;
  bool fresh = false;
  size_t maxFiles = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each flag that takes a value consumes the next argument; a flag given last with no value
    // exits with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tavimo-train-tables: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--corpus") corpus = next();
    else if (a == "--tables") tablesIn = next();
    else if (a == "--out") out = next();
    else if (a == "--figures") figuresPath = next();
    else if (a == "--log") logPath = next();
    else if (a == "--header") headerPath = next();
    else if (a == "--jobs") jobs = std::max(1, std::atoi(next().c_str()));
    else if (a == "--max-files") maxFiles = static_cast<size_t>(std::atol(next().c_str()));
    else if (a == "--fresh") fresh = true;
    else return Usage();
  }
  // --corpus, --tables and --out are required; everything else has a default, and a --max-files of
  // 0 means no limit.
  if (corpus.empty() || tablesIn.empty() || out.empty()) return Usage();
  try {
    const auto t0 = std::chrono::steady_clock::now();
    tavimo_tables::TableSet tables = tavimo_tables::ReadTableFile(tablesIn);
    std::vector<std::string> files = CorpusFiles(corpus);
    // Keeps the first maxFiles files in the order CorpusFiles returns them.
    if (maxFiles > 0 && files.size() > maxFiles) files.resize(maxFiles);

    // Encode: files are shared out to the workers, and their statistics are
    // joined in file order, so the result does not depend on --jobs.
    std::vector<CorpusStats> perFile(files.size());
    // The counter hands each file index to exactly one worker, and a worker writes only perFile[i]
    // for that index, so the statistics need no lock.
    std::atomic<size_t> nextFile{0};
    std::atomic<bool> failed{false};
    std::string failure;
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
      workers.emplace_back([&]() {
        // Workers stop taking files once any file has failed, but each one finishes the file it is
        // already coding.
        for (size_t i; (i = nextFile.fetch_add(1)) < files.size() && !failed;) {
          try {
            EncodeFile(files[i], i, &perFile[i]);
          } catch (const std::exception& e) {
            // exchange lets only the first failing worker record its message; later failures are
            // dropped, and `failure` is read only after every thread is joined.
            if (!failed.exchange(true)) failure = e.what();
          }
        }
      });
    }
    for (auto& w : workers) w.join();
    if (failed) throw std::runtime_error(failure);
    CorpusStats stats;
    // stats.figures is indexed by position in Mix(), which is how the merge below reads it.
    stats.figures.resize(Mix().size());
    for (CorpusStats& f : perFile) {
      stats.Append(f);
      f = CorpusStats();
    }
    const auto t1 = std::chrono::steady_clock::now();

    // Figures of this round, per setting and in all.
    std::ostringstream fig;
    fig << "rate_khz\tbit_rate\tframes\tbits_per_frame\tnlsf_distance\tnlsf_bits\tltp_error\tltp_bits\t"
           "pitch_bits\tgain_bits\tsegsnr_db\n";
    // Mix entries sharing a (rate kHz, bit rate) pair are summed into one row, and rows keep the
    // order in which each pair first appears.
    std::vector<std::pair<std::pair<int, int>, ConfigFigures>> merged;
    for (size_t i = 0; i < Mix().size(); ++i) {
      const auto key = std::make_pair(Mix()[i].rateKhz, Mix()[i].bitRate);
      bool found = false;
      for (auto& m : merged) {
        if (m.first != key) continue;
        found = true;
        m.second += stats.figures[i];
      }
      if (!found) merged.push_back({key, stats.figures[i]});
    }
    ConfigFigures all;
    // Averages are per frame, with LTP, pitch and SNR divided by their own counts clamped to at
    // least 1, so a setting with no voiced frames divides by 1 instead of 0.
    auto line = [&fig](int khz, int rate, const ConfigFigures& f) {
      char buf[512];
      std::snprintf(buf, sizeof buf, "%d\t%d\t%.0f\t%.2f\t%.4e\t%.2f\t%.4f\t%.2f\t%.2f\t%.2f\t%.3f\n", khz, rate,
                    f.frames, f.bits / f.frames, f.nlsfDist / f.frames, f.nlsfBits / f.frames,
                    f.ltpNormErr / std::max(1.0, f.ltpSubframes), f.ltpBits / std::max(1.0, f.voicedFrames),
                    f.pitchBits / std::max(1.0, f.voicedFrames), f.gainBits / f.frames,
                    f.segSnr / std::max(1.0, f.snrFrames));
      fig << buf;
    };
    for (const auto& m : merged) {
      line(m.first.first, m.first.second, m.second);
      all += m.second;
    }
    // The summary over all settings is printed with rate and bit rate both 0.
    line(0, 0, all);
    std::printf("%s", fig.str().c_str());
    if (!figuresPath.empty()) std::ofstream(figuresPath) << fig.str();

    // Re-estimate.
    std::string log;
    char buf[256];
    // t1 - t0 covers reading the tables, listing the corpus and coding every file.
    std::snprintf(buf, sizeof buf, "coded %d files, %.1f s of speech, in %.0f s\n", stats.files, stats.seconds,
                  std::chrono::duration<double>(t1 - t0).count());
    log += buf;
    // All five estimators update the same TableSet in this order, and the pulse, LTP and NLSF
    // steps add their notes to the log.
    EstimateGainAndLag(stats, &tables);
    EstimateShell(stats, &tables);
    EstimatePulseRows(stats, &tables, &log);
    EstimateLtp(stats, &tables, &log);
    EstimateNlsf(stats, fresh, &tables, &log);
    const auto t2 = std::chrono::steady_clock::now();
    std::snprintf(buf, sizeof buf, "estimated in %.0f s\n", std::chrono::duration<double>(t2 - t1).count());
    log += buf;
    std::fprintf(stderr, "%s", log.c_str());
    if (!logPath.empty()) std::ofstream(logPath) << log;
    const std::string header = headerPath.empty() ? std::string("# Decoder tables (training round output)\n")
                                                  : ReadText(headerPath);
    tavimo_tables::WriteTableFile(out, header, tables);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavimo-train-tables: %s\n", e.what());
    return 1;
  }
}
