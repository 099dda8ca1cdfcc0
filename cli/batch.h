// The batch runner shared by the converting subcommands: the options they
// all take (-o, -j, -f, -q, -v, --no-sync), finding the inputs (files,
// folders searched recursively with a predicate, "-" for standard input),
// naming the outputs, the worker pool and the summary with every failure.
//
// A subcommand supplies what is its own: which files count as inputs, the
// default output extension, and the work on one file (ConvertFn). Everything
// else -- output naming, the same-file set, progress, exit status -- is here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "export/safe_output.h"

namespace CLI {
class App;
}

struct BatchOptions {
  std::vector<std::string> inputs;  // positional: files, folders, "-"
  std::string output;               // -o: a file, a folder or "-"; empty: next to each input
  int jobs = 0;                     // -j: worker threads; 0 = one per core
  bool force = false;               // -f
  bool quiet = false;               // -q
  bool verbose = false;             // -v
  bool noSync = false;              // --no-sync
};

// Adds the shared options to a subcommand. The positional inputs are named
// IN and take one or more values.
void AddBatchOptions(CLI::App* command, BatchOptions* options);

// One input found.
struct BatchInput {
  std::string path;      // as given or found ("-" for standard input)
  std::string relative;  // its place under the folder it was found in, or its file name
  std::string error;     // set when the input itself is unusable (missing, unreadable)
};

// Whether a file found inside a folder is an input (named files are always
// taken). Returns false to skip it.
using InputPredicate = std::function<bool(const std::filesystem::path&)>;

// Expands files, folders (recursively, in name order) and "-".
std::vector<BatchInput> DiscoverInputs(const std::vector<std::string>& args,
                                       const InputPredicate& accept);

// The default output name of an input: its name with the extension replaced
// by `extension` (without dot), under `folder` (keeping the relative tree)
// or, when folder is empty, next to the input.
std::string OutputNameFor(const BatchInput& input, const std::string& folder,
                          const std::string& extension);

// One unit of work: an input and where it goes.
struct BatchJob {
  BatchInput input;
  std::string output;
};

// The outcome of one job.
struct JobResult {
  bool ok = false;
  std::string error;          // why it failed: one line, naming the file
  std::string note;           // what was done: the verbose line, or a single file's summary
  std::string warning;        // a converted file the user should look at: one line, naming it
  double audioSeconds = 0.0;  // of a converted file
  // An output still to be synced and renamed: the runner finishes it off
  // the worker's path (SafeOutput::Handover), and the job counts as
  // converted only once it has its name.
  PendingOutput pending;
};

// Converts one job on worker `worker` (0 .. workers - 1; per-worker scratch
// storage may be kept by that index). `policy` and `inputs` are for the
// SafeOutput of the job; `progress` takes per-packet reports.
struct JobContext {
  int worker;
  const OutputPolicy& policy;
  const FileIdSet& inputs;
  ProgressReporter& progress;
};
using ConvertFn = std::function<JobResult(const BatchJob& job, JobContext& context)>;

// How outputs are named when the user gave no output file.
struct BatchNaming {
  std::string extension;  // default output extension, without dot
  // A single output file given with -o is checked by this (e.g. its
  // extension); returns an error text or "".
  std::function<std::string(const std::string& output)> checkOutputFile;
};

// Plans and runs the whole batch: returns the process's exit status
// (0 all converted, 1 something failed, 2 a usage error) after printing the
// summary. `prepare` runs once the number of workers is known.
int RunBatch(const BatchOptions& options, const InputPredicate& accept, const BatchNaming& naming,
             const std::function<void(int workers)>& prepare, const ConvertFn& convert);

// Exit statuses of tavimo-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
