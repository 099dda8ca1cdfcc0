/*
 * Runs a conversion batch in three phases. The first plans it: checks usage, expands the arguments
 * into inputs, records the file ids of every input, picks the output destination and gives each
 * job its output name. Two jobs that resolve to the same output get an error before anything runs.
 * The worker pool then takes job indices from one atomic counter and converts them. Outputs left
 * pending go to a BackgroundCommitter, whose callback reports them. After the threads are joined
 * and the committer drained, the results vector, indexed like jobs, is counted into the summary
 * and the exit status.
 */
#include "cli/batch.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What the summary line of a batch tells.
struct BatchSummary {
  int64_t converted = 0;
  int64_t warned = 0;  // converted, with a warning
  int64_t failed = 0;
  // Summed only over converted files; wallSeconds runs from the start of RunBatch, so discovery
  // and planning are included.
  double audioSeconds = 0.0;
  double wallSeconds = 0.0;
};

void Usage(const std::string& message) { std::fprintf(stderr, "tavimo-cli: %s\n", message.c_str()); }

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // "-" is never a folder, even if a directory of that name exists; an error from is_directory
  // counts as not a folder.
  return path != "-" && fs::is_directory(path, ec);
}

// Files under `root`, recursively, sorted so that a batch runs in the same
// order every time. A folder that cannot be read (or read to its end)
// becomes an input error and the walk goes on with the others. Links to
// files are taken, links to folders are not followed.
void Walk(const fs::path& root, const InputPredicate& accept, std::vector<BatchInput>* out) {
  // Found entries are kept apart so the sort reorders only this root's files, leaving earlier
  // arguments' inputs in command-line order.
  std::vector<BatchInput> found;
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) ends the loop on the first error; entries seen before it are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      // is_directory follows links, so a link to a folder fails the is_symlink test and is then
      // skipped because it is not a regular file. An entry whose type cannot be read is skipped
      // silently.
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        folders.push_back(it->path());
      } else if (it->is_regular_file(typeError) && accept(it->path())) {
        found.push_back({it->path().string(), it->path().lexically_relative(root).string(), ""});
      }
    }
    // The unreadable folder becomes an input carrying the error, so it is counted as failed in the
    // summary instead of stopping the walk.
    if (ec) {
      found.push_back({folder.string(), folder.lexically_relative(root).string(),
                       "cannot read " + folder.string() + ": " + ec.message()});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const BatchInput& a, const BatchInput& b) { return a.path < b.path; });
  out->insert(out->end(), found.begin(), found.end());
}

}  // namespace

void AddBatchOptions(CLI::App* command, BatchOptions* o) {
  command->add_option("IN", o->inputs, "Input files and folders (searched recursively); - is standard input")
      ->required();
  command->add_option("-o,--output", o->output,
                      "Output file (one input), folder (the inputs' tree is kept under it) or - for "
                      "standard output; without it each output goes next to its input");
  // 0 (the default) is outside this range and is resolved by RunBatch to the core count.
  command->add_option("-j,--jobs", o->jobs, "Files converted at once (default: one per core)")
      ->check(CLI::Range(1, 1024));
  command->add_flag("-f,--force", o->force,
                    "Replace existing outputs (never an input, never a read-only file)");
  command->add_flag("-q,--quiet", o->quiet, "Show errors only");
  command->add_flag("-v,--verbose", o->verbose, "Show a line for every file");
  command->add_flag("--no-sync", o->noSync,
                    "Do not wait for each output to reach the disk before it takes its name");
}

std::vector<BatchInput> DiscoverInputs(const std::vector<std::string>& args,
                                       const InputPredicate& accept) {
  std::vector<BatchInput> inputs;
  for (const std::string& arg : args) {
    if (arg == "-") {
      inputs.push_back({"-", "stdin", ""});
      continue;
    }
    if (IsFolder(arg)) {
      Walk(arg, accept, &inputs);
      continue;
    }
    std::error_code ec;
    // Named files bypass the predicate; a missing one still becomes an input with an error so it
    // appears in the failure list. An exists() error also counts as missing.
    const bool exists = fs::exists(arg, ec);
    inputs.push_back({arg, fs::path(arg).filename().string(),
                      exists ? "" : "cannot open " + arg + ": No such file or directory"});
  }
  return inputs;
}

std::string OutputNameFor(const BatchInput& input, const std::string& folder,
                          const std::string& extension) {
  // E.g. path "in/x/msg.slk", relative "x/msg.slk", extension "wav": no folder gives
  // "in/x/msg.wav", folder "out" gives "out/x/msg.wav".
  if (folder.empty()) {
    fs::path p(input.path);
    return p.replace_extension(extension).string();
  }
  fs::path rel(input.relative);
  return (fs::path(folder) / rel.replace_extension(extension)).string();
}

int RunBatch(const BatchOptions& options, const InputPredicate& accept, const BatchNaming& naming,
             const std::function<void(int workers)>& prepare, const ConvertFn& convert) {
  const auto wallStart = std::chrono::steady_clock::now();
  if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1) {
    Usage("standard input (-) can be read only once");
    return kExitUsage;
  }
  if (options.quiet && options.verbose) {
    Usage("-q and -v exclude each other");
    return kExitUsage;
  }
  const bool anyFolder = std::any_of(options.inputs.begin(), options.inputs.end(), IsFolder);
  // Exactly one argument that is a file or "-"; a single folder is still a batch.
  const bool single = options.inputs.size() == 1 && !anyFolder;
  std::vector<BatchInput> inputs = DiscoverInputs(options.inputs, accept);
  // Named arguments always yield an input, so this happens only when folders held no accepted
  // file.
  if (inputs.empty()) {
    Usage("no input files found");
    return kExitFailed;
  }

  // Every input, under whatever name, is protected from being overwritten.
  FileIdSet inputIds;
  for (const BatchInput& in : inputs) {
    FileId id;
    // Standard input is identified too, so -o naming the file redirected into it is refused;
    // inputs whose id cannot be read are left out.
    if (in.path == "-" ? GetFileId(STDIN_FILENO, &id) : GetFileId(in.path, &id)) inputIds.insert(id);
  }

  // Where the outputs go.
  std::string folder;
  std::string singleOutput;
  const std::string& o = options.output;
  if (o == "-") {
    if (!single) {
      Usage("-o - (standard output) takes a single input file");
      return kExitUsage;
    }
    singleOutput = "-";
  } else if (!o.empty()) {
    // E.g. "-o out" with two inputs is a folder; its subfolders are created per job by the
    // workers.
    if (IsFolder(o) || o.back() == '/' || !single) {
      folder = o;
    } else {
      FileId outId;
      if (GetFileId(o, &outId) && inputIds.count(outId) != 0) {
        Usage(o + " is the same file as an input; it is not overwritten");
        return kExitFailed;
      }
      if (naming.checkOutputFile) {
        const std::string problem = naming.checkOutputFile(o);
        if (!problem.empty()) {
          Usage(problem);
          return kExitUsage;
        }
      }
      singleOutput = o;
    }
  } else if (single && inputs[0].path == "-") {
    singleOutput = "-";
  }

  std::vector<BatchJob> jobs;
  std::vector<JobResult> results;
  // Keys are lexically normalized, so "out/./a.wav" and "out/a.wav" clash; the input found first
  // keeps the output and later ones fail.
  std::map<std::string, std::string> claimed;  // output -> the input writing it
  for (const BatchInput& in : inputs) {
    BatchJob job{in, singleOutput.empty() ? OutputNameFor(in, folder, naming.extension) : singleOutput};
    JobResult r;
    if (!in.error.empty()) {
      r.error = in.error;
    } else if (job.output != "-") {
      const std::string key = fs::path(job.output).lexically_normal().string();
      auto [at, fresh] = claimed.emplace(key, in.path);
      if (!fresh) r.error = in.path + ": its output " + job.output + " is already written from " + at->second;
    }
    jobs.push_back(std::move(job));
    results.push_back(std::move(r));
  }

  // hardware_concurrency may return 0, which the clamp below raises to 1.
  int workers = options.jobs > 0 ? options.jobs : static_cast<int>(std::thread::hardware_concurrency());
  // Never more workers than jobs: -j 8 with 3 files gives 3.
  workers = std::max(1, std::min<int>(workers, static_cast<int>(std::max<size_t>(jobs.size(), 1))));
  if (prepare) prepare(workers);

  const Verbosity verbosity =
      options.quiet ? Verbosity::Quiet : options.verbose ? Verbosity::Verbose : Verbosity::Normal;
  // A folder with one file still gets the batch summary; the live progress line needs stderr to be
  // a terminal.
  const bool batch = jobs.size() > 1 || anyFolder;
  ProgressReporter progress(stderr, verbosity, batch && ::isatty(STDERR_FILENO) != 0,
                            static_cast<int64_t>(jobs.size()), workers);
  OutputPolicy policy;
  policy.force = options.force;
  policy.sync = !options.noSync;

  // Outputs are synced and renamed on a thread of their own while the
  // workers decode the next files.
  BackgroundCommitter committer;
  auto finished = [&](JobResult& r) {
    if (!r.ok) progress.Error(r.error);
    if (r.ok && !r.warning.empty()) progress.Warning(r.warning);
    progress.FileDone(r.ok, r.audioSeconds, r.ok ? r.note : std::string());
  };
  std::atomic<size_t> next{0};
  auto work = [&](int worker) {
    for (;;) {
      // fetch_add gives each index to exactly one worker, which alone writes results[i] until it
      // hands the output to the committer.
      const size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      JobResult& r = results[i];
      if (r.error.empty()) {
        const BatchJob& job = jobs[i];
        std::error_code ec;
        const fs::path parent = fs::path(job.output).parent_path();
        // Only folder outputs get their directories created; outputs next to their input use the
        // input's existing folder.
        if (!folder.empty() && !parent.empty()) fs::create_directories(parent, ec);
        if (ec) {
          r.error = "cannot create " + parent.string() + ": " + ec.message();
        } else {
          JobContext context{worker, policy, inputIds, progress};
          r = convert(job, context);
        }
      }
      progress.FileProgress(worker, 0);
      // A pending output is reported by the committer callback once renamed, and a failed rename
      // turns the job into a failure there.
      if (r.ok && !r.pending.empty()) {
        PendingOutput pending = std::move(r.pending);
        committer.Submit(std::move(pending), [&results, &finished, i](bool ok, const std::string& error) {
          JobResult& done = results[i];
          if (!ok) {
            done.ok = false;
            done.error = error;
          }
          finished(done);
        });
        continue;
      }
      finished(r);
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works as worker 0, so only workers - 1 threads are started.
  for (int w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (std::thread& t : threads) t.join();
  // Drained after the join so every pending output has its final status before the results are
  // counted.
  committer.Drain();
  progress.Stop();

  BatchSummary s;
  for (const JobResult& r : results) {
    if (r.ok) {
      ++s.converted;
      if (!r.warning.empty()) ++s.warned;
      s.audioSeconds += r.audioSeconds;
    } else {
      ++s.failed;
    }
  }
  s.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  if (!batch) {
    // A single file's line; with -v it was shown already when the file was done.
    if (!results.empty() && results[0].ok && verbosity != Verbosity::Verbose) {
      progress.Note(results[0].note);
    }
  } else {
    char line[200];
    // E.g. "3 converted, 1 failed, 30.0 s of audio in 2.15 s".
    std::snprintf(line, sizeof line, "%lld converted, %lld failed, %.1f s of audio in %.2f s",
                  static_cast<long long>(s.converted), static_cast<long long>(s.failed),
                  s.audioSeconds, s.wallSeconds);
    std::string text = line;
    if (s.warned > 0) {
      text += "\n" + std::to_string(s.warned) + (s.warned == 1 ? " file" : " files") +
              " converted with a warning (shown above)";
    }
    if (s.failed > 0) {
      text += "\nFailed:";
      for (const JobResult& r : results) {
        if (!r.ok) text += "\n  " + r.error;
      }
    }
    progress.Note(text);
  }
  // Any failed job, including an unreadable folder or a duplicate output, makes the status 1.
  return s.failed > 0 ? kExitFailed : kExitOk;
}
