#include "export/safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// The temporary files being written, for the signal cleanup. Creating,
// renaming and removing a temporary file happen under the same lock as the
// cleanup, so it never removes a file that already carries the target's name
// and never misses one that is about to be created.
std::mutex g_tempLock;
std::map<int, std::string> g_temps;
int g_nextSlot = 0;


std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates an unused file next to `path` (same folder, so the rename stays on
// one file system) and registers it for the cleanup. Returns the
// descriptor, or -1 with errno set.
int CreateTemp(const std::string& path, std::string* temp, int* slot) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = FolderOf(path);
  std::lock_guard<std::mutex> lock(g_tempLock);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + ".tavimo-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *slot = g_nextSlot++;
      g_temps.emplace(*slot, *temp);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Renames temp over target (without replacing an existing target when
// noReplace) and forgets the registration, both under the cleanup's lock.
bool RenameRegistered(const std::string& temp, const std::string& target, bool noReplace,
                      int slot) {
  std::lock_guard<std::mutex> lock(g_tempLock);
  int rc = 0;
  if (noReplace) {
    rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link refuses an
      // existing name just the same.
      rc = ::link(temp.c_str(), target.c_str());
      if (rc == 0) ::unlink(temp.c_str());
    }
  } else {
    rc = std::rename(temp.c_str(), target.c_str());
  }
  const int error = errno;
  if (rc == 0) g_temps.erase(slot);
  errno = error;
  return rc == 0;
}

void RemoveRegistered(const std::string& temp, int slot) {
  std::lock_guard<std::mutex> lock(g_tempLock);
  ::unlink(temp.c_str());
  g_temps.erase(slot);
}

}  // namespace

bool WriteFully(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t w = ::write(fd, p, bytes);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    bytes -= static_cast<size_t>(w);
  }
  return true;
}

bool GetFileId(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}

bool GetFileId(int fd, FileId* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}

SafeOutput::~SafeOutput() { Abort(); }

std::string SafeOutput::WriteFailure() const {
  return Reason("cannot write", m_writeError != 0 ? m_writeError : EIO);
}

std::string SafeOutput::Reason(const std::string& what, int error) const {
  return what + " " + m_out.shownPath + ": " + std::strerror(error);
}

bool SafeOutput::Open(const std::string& path, const OutputPolicy& policy, const FileIdSet& inputs,
                      std::string* error) {
  Abort();
  m_out.shownPath = path;
  m_out.sync = policy.sync;
  m_writeError = 0;
  m_buffer.clear();
  m_buffer.reserve(kBufferBytes);

  if (path == "-") {
    if (::isatty(STDOUT_FILENO)) {
      *error = "standard output is a terminal: redirect it to a file or a pipe";
      return false;
    }
    FileId id;
    if (GetFileId(STDOUT_FILENO, &id) && inputs.count(id) != 0) {
      *error = "standard output is the same file as an input; it is not overwritten";
      return false;
    }
    m_out.fd = STDOUT_FILENO;
    m_direct = true;
    m_ownsFd = false;
    return true;
  }

  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) {
    if (errno != ENOENT) {
      *error = Reason("cannot write", errno);
      return false;
    }
    // A new file: written beside its name, never replacing one that
    // appears meanwhile.
    m_out.target = path;
    m_out.noReplace = true;
    m_out.fd = CreateTemp(m_out.target, &m_out.temp, &m_out.slot);
    if (m_out.fd < 0) {
      *error = Reason("cannot write", errno);
      return false;
    }
    m_direct = false;
    m_ownsFd = true;
    return true;
  }

  struct stat st {};
  const bool resolves = ::stat(path.c_str(), &st) == 0;
  const int resolveError = errno;
  if (resolves && inputs.count(FileId{st.st_dev, st.st_ino}) != 0) {
    *error = path + " is the same file as an input; it is not overwritten";
    errno = EEXIST;
    return false;
  }
  if (!policy.force) {
    *error = path + " exists (use -f or --force to replace it)";
    errno = EEXIST;
    return false;
  }
  if (!resolves) {
    *error = Reason("cannot follow the link", resolveError);
    errno = resolveError;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = path + " is a folder";
    errno = EISDIR;
    return false;
  }

  if (!S_ISREG(st.st_mode)) {
    // FIFOs, terminals, devices: written in place; renaming over them would
    // replace the special file with a plain one.
    m_out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (m_out.fd < 0) {
      *error = Reason("cannot write", errno);
      return false;
    }
    m_direct = true;
    m_ownsFd = true;
    return true;
  }

  // A regular file, maybe behind links: its real name is replaced.
  if (S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      *error = Reason("cannot follow the link", errno);
      return false;
    }
    m_out.target = real;
    std::free(real);
  } else {
    m_out.target = path;
  }
  if ((st.st_mode & 0222) == 0 || ::access(m_out.target.c_str(), W_OK) != 0) {
    *error = path + " is read-only; it is not replaced, even with --force";
    errno = EACCES;
    return false;
  }
  m_out.noReplace = false;
  m_out.fd = CreateTemp(m_out.target, &m_out.temp, &m_out.slot);
  if (m_out.fd < 0) {
    *error = Reason("cannot write", errno);
    return false;
  }
  // The new file keeps what the old one had: permission bits, and the owner
  // where the system allows it.
  ::fchmod(m_out.fd, st.st_mode & 07777);
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    if (::fchown(m_out.fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user: the file becomes the user's own.
    }
  }
  m_direct = false;
  m_ownsFd = true;
  return true;
}

bool SafeOutput::FlushBuffer() {
  if (m_buffer.empty()) return m_writeError == 0;
  if (m_writeError == 0 && !WriteFully(m_out.fd, m_buffer.data(), m_buffer.size())) m_writeError = errno;
  m_buffer.clear();
  return m_writeError == 0;
}

bool SafeOutput::Write(const void* data, size_t bytes) {
  if (m_out.fd < 0) {
    m_writeError = EBADF;
    return false;
  }
  if (m_writeError != 0) return false;
  if (m_buffer.size() + bytes > kBufferBytes) {
    if (!FlushBuffer()) return false;
    if (bytes >= kBufferBytes) {
      if (!WriteFully(m_out.fd, data, bytes)) m_writeError = errno;
      return m_writeError == 0;
    }
  }
  const auto* p = static_cast<const uint8_t*>(data);
  m_buffer.insert(m_buffer.end(), p, p + bytes);
  return true;
}

PendingOutput::PendingOutput(PendingOutput&& o) noexcept { *this = std::move(o); }

PendingOutput& PendingOutput::operator=(PendingOutput&& o) noexcept {
  if (this != &o) {
    Discard();
    fd = o.fd;
    sync = o.sync;
    noReplace = o.noReplace;
    slot = o.slot;
    shownPath = std::move(o.shownPath);
    target = std::move(o.target);
    temp = std::move(o.temp);
    o.fd = -1;
    o.temp.clear();
  }
  return *this;
}

PendingOutput::~PendingOutput() { Discard(); }

void PendingOutput::Discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!temp.empty()) RemoveRegistered(temp, slot);
  temp.clear();
}

bool FinishPending(PendingOutput& p, std::string* error) {
  bool ok = p.fd >= 0;
  int why = ok ? 0 : EBADF;
  // The data reaches the disk before the file takes the target's name, so
  // a crash leaves the old file or the whole new one under that name.
  if (ok && p.sync && ::fdatasync(p.fd) != 0) {
    ok = false;
    why = errno;
  }
  if (p.fd >= 0 && ::close(p.fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  p.fd = -1;
  if (ok && !RenameRegistered(p.temp, p.target, p.noReplace, p.slot)) {
    ok = false;
    why = errno;
    if (why == EEXIST) {
      *error = p.shownPath + " appeared while it was being written; it is not replaced";
      RemoveRegistered(p.temp, p.slot);
      p.temp.clear();
      return false;
    }
  }
  if (ok) {
    p.temp.clear();
    return true;
  }
  *error = "cannot write " + p.shownPath + ": " + std::strerror(why);
  RemoveRegistered(p.temp, p.slot);
  p.temp.clear();
  return false;
}

bool SafeOutput::Handover(PendingOutput* pending, std::string* error) {
  *pending = PendingOutput();
  if (m_out.fd < 0) {
    *error = "cannot write " + m_out.shownPath + ": not open";
    return false;
  }
  if (!FlushBuffer()) {
    *error = WriteFailure();
    Abort();
    return false;
  }
  if (m_direct) {
    const bool ok = !m_ownsFd || ::close(m_out.fd) == 0;
    const int why = errno;
    m_out.fd = -1;
    if (!ok) *error = Reason("cannot write", why);
    return ok;
  }
  *pending = std::move(m_out);
  m_out.shownPath = pending->shownPath;  // a later misuse still names the path
  return true;
}

bool SafeOutput::Commit(std::string* error) {
  PendingOutput pending;
  if (!Handover(&pending, error)) return false;
  return pending.empty() || FinishPending(pending, error);
}

BackgroundCommitter::BackgroundCommitter() : m_thread([this] { Loop(); }) {}

BackgroundCommitter::~BackgroundCommitter() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void BackgroundCommitter::Submit(PendingOutput pending, Done done) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.push_back(Item{std::move(pending), std::move(done)});
  }
  m_wake.notify_all();
}

void BackgroundCommitter::Drain() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void BackgroundCommitter::Loop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping, nothing left
    Item item = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    lock.unlock();
    std::string error;
    const bool ok = FinishPending(item.pending, &error);
    if (item.done) item.done(ok, error);
    lock.lock();
    m_busy = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
}

void SafeOutput::Abort() {
  if (!m_ownsFd) m_out.fd = -1;  // standard output stays open
  m_out.Discard();
  m_buffer.clear();
}

void InstallOutputSignalCleanup() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    g_tempLock.lock();  // held to the end: no new temporary file, no rename
    for (const auto& entry : g_temps) ::unlink(entry.second.c_str());
    ::_exit(128 + sig);
  }).detach();
}
