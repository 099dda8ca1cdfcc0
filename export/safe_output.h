// Writing an output file without ever losing data.
//
// A regular file is written under a temporary name in its folder, its data
// synced to the disk (fdatasync) and then renamed over the target, so a
// failure, a crash or a power loss leaves either the old file or the whole
// new one under the target's name. The sync and rename can run on a thread
// of their own (Handover, BackgroundCommitter), so that a batch's workers
// never wait for the disk. An output that names an input, or an existing
// file without --force, is refused before anything is touched. With
// --force a symbolic link is followed (the link stays, its target is
// replaced), the replaced file keeps its permission bits, a read-only file
// is still refused, and a FIFO, a character device or any other
// non-regular file is written directly, never renamed over. "-" is
// standard output, written directly.
//
// SIGINT, SIGTERM and SIGHUP remove every temporary file still being
// written and end the process with 128 + the signal's number.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

// Where an encoder puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, size_t bytes) = 0;
};

// A file by device and inode: the same file under any name, link or path.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};
struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.dev) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.ino));
  }
};
using FileIdSet = std::unordered_set<FileId, FileIdHash>;

// The identity of the file at path (links followed); false if it has none.
bool GetFileId(const std::string& path, FileId* id);
// The identity of the file open as fd (standard input or output).
bool GetFileId(int fd, FileId* id);

struct OutputPolicy {
  bool force = false;  // replace an existing output
  bool sync = true;    // wait for the data to reach the disk before the rename
};

// A finished temporary file on its way to its name: synced (when asked)
// and renamed by FinishPending. Dropped unfinished, it removes the file.
struct PendingOutput {
  PendingOutput() = default;
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  bool empty() const { return fd < 0 && temp.empty(); }
  // Closes the file and removes the temporary one; the names stay.
  void Discard();

  int fd = -1;
  bool sync = true;
  bool noReplace = false;  // a new file: never rename over one that appeared meanwhile
  int slot = -1;           // registration for the signal cleanup
  std::string shownPath;   // the path as the user gave it
  std::string target;      // the file replaced (a link's target)
  std::string temp;
};

// Syncs the pending file (unless it was opened with sync off), closes it
// and renames it over its target. False with a reason; the temporary file
// is removed then.
bool FinishPending(PendingOutput& pending, std::string* error);

class SafeOutput final : public ByteSink {
 public:
  SafeOutput() = default;
  ~SafeOutput() override;  // an output never committed is removed
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Checks the target and opens it for writing. `inputs` are the files that
  // must never be overwritten. On refusal or failure returns false with a
  // one-line reason that names the path and touches nothing, and errno
  // telling why (EEXIST, EISDIR, EACCES for the refusals).
  bool Open(const std::string& path, const OutputPolicy& policy, const FileIdSet& inputs,
            std::string* error);

  bool Write(const void* data, size_t bytes) override;

  // Finishes the output: flushes, syncs and renames a temporary file over
  // the target, or closes a direct write. False with a reason on failure;
  // the temporary file is removed then.
  bool Commit(std::string* error);

  // The first half of Commit: flushes and hands the temporary file over
  // for FinishPending (for instance on another thread, so that waiting for
  // the disk does not hold up the caller). A direct write is completed
  // here and leaves `pending` empty. False with a reason on failure.
  bool Handover(PendingOutput* pending, std::string* error);

  // Drops an unfinished output: removes the temporary file.
  void Abort();

  // The reason of a failed Write, as a message naming the path.
  std::string WriteFailure() const;

  // True when the output goes straight to its target (stdout, FIFO, device).
  bool direct() const { return m_direct; }

 private:
  bool FlushBuffer();
  std::string Reason(const std::string& what, int error) const;

  // The open file: a temporary one on its way to its target, or a direct
  // write (then without a temporary name).
  PendingOutput m_out;
  bool m_direct = false;
  bool m_ownsFd = true;  // false for standard output
  int m_writeError = 0;
  std::vector<uint8_t> m_buffer;
};

// Finishes handed-over outputs on a thread of its own, in the order they
// come, so that workers go on with the next file while this one waits for
// the disk. `done` runs on that thread when a file has its name (or failed).
class BackgroundCommitter {
 public:
  using Done = std::function<void(bool ok, const std::string& error)>;
  BackgroundCommitter();
  ~BackgroundCommitter();  // finishes everything submitted
  BackgroundCommitter(const BackgroundCommitter&) = delete;
  BackgroundCommitter& operator=(const BackgroundCommitter&) = delete;

  void Submit(PendingOutput pending, Done done);
  // Waits until every submitted output is finished.
  void Drain();

 private:
  struct Item {
    PendingOutput pending;
    Done done;
  };
  void Loop();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Item> m_queue;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread it starts afterwards) and handles them on a thread of their own:
// temporary files are removed, then the process exits with 128 + signal.
// Call once at the start of main, before any other thread exists.
void InstallOutputSignalCleanup();

// Writes data to fd completely (retrying short writes and EINTR).
bool WriteFully(int fd, const void* data, size_t bytes);
