// Writing files in place of others, alone or together.
#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

std::string Errno() { return std::strerror(errno); }

// The directory part of a path ("." when it has none) and its last part.
std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names that the catchable signals which end a process remove before
// they end it: the temporary files of the files being written, and the
// links to old files kept until a commit is through. A fixed table, so
// that the handler needs nothing but unlink.
constexpr int kSlots = 16;
char g_names[kSlots][4096];
volatile std::sig_atomic_t g_armed[kSlots];
bool g_claimed[kSlots];
int g_users = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
struct sigaction g_old[kSignalCount];

extern "C" void RemoveTemporariesAndDie(int sig) {
    for (int k = 0; k < kSlots; ++k)
        if (g_armed[k]) unlink(g_names[k]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Takes a slot of the table (the handler is in place while any is taken);
// -1 when all are.
int ClaimSlot() {
    int slot = -1;
    for (int k = 0; k < kSlots && slot < 0; ++k)
        if (!g_claimed[k]) slot = k;
    if (slot < 0) return -1;
    g_claimed[slot] = true;
    g_armed[slot] = 0;
    if (g_users++ == 0) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&sa.sa_mask);
        for (size_t k = 0; k < kSignalCount; ++k) {
            sigaction(kCleanupSignals[k], nullptr, &g_old[k]);
            // A signal the process ignores stays ignored.
            if (g_old[k].sa_handler != SIG_IGN) sigaction(kCleanupSignals[k], &sa, nullptr);
        }
    }
    return slot;
}

void ReleaseSlot(int slot) {
    if (slot < 0) return;
    g_armed[slot] = 0;
    g_claimed[slot] = false;
    if (--g_users == 0)
        for (size_t k = 0; k < kSignalCount; ++k) sigaction(kCleanupSignals[k], &g_old[k], nullptr);
}

// The handler removes name from now on; false when the name is too long.
bool Arm(int slot, const std::string& name) {
    if (slot < 0 || name.size() >= sizeof g_names[0]) return false;
    g_armed[slot] = 0;
    std::memcpy(g_names[slot], name.c_str(), name.size() + 1);
    g_armed[slot] = 1;
    return true;
}

void Disarm(int slot) {
    if (slot >= 0) g_armed[slot] = 0;
}

// A name in dir for a temporary file that does not exist at this moment.
std::string TemporaryName(const std::string& dir, const std::string& base, const char* kind, unsigned attempt) {
    return dir + "/." + base + "." + std::to_string(getpid()) + "." + kind + std::to_string(attempt) + ".tmp";
}

// Whether the file at target exists (*st then holds its status); throws
// IgesError when it may not be replaced.
bool CheckTarget(const std::string& target, bool force, struct stat* st) {
    if (stat(target.c_str(), st) != 0) return false;
    if (!S_ISREG(st->st_mode)) throw IgesError(0, "not a regular file; refusing to replace it");
    if (!force && ((st->st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        throw IgesError(0, "the file is read-only; --force replaces it");
    return true;
}

// renameat2 where the C library has it; otherwise EINVAL, as from a file
// system that has not the flag.
int RenameWithFlags(const char* from, const char* to, unsigned flags) {
#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
#else
    (void)from;
    (void)to;
    (void)flags;
    errno = EINVAL;
    return -1;
#endif
}

#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
constexpr unsigned kExchange = RENAME_EXCHANGE;
#else
constexpr unsigned kExchange = 2;
#endif

constexpr size_t kChunk = size_t{1} << 20;

}  // namespace

std::string ReplacementTarget(const std::string& start) {
    std::string path = start;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n < 0) throw IgesError(0, "cannot read the symbolic link: " + Errno());
        if (static_cast<size_t>(n) >= target.size()) throw IgesError(0, "the symbolic link changed while read");
        target.resize(static_cast<size_t>(n));
        path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    throw IgesError(0, "cannot follow the symbolic link: " + Errno());
}

void CheckReplaceable(const std::string& path, bool force) {
    struct stat st;
    CheckTarget(ReplacementTarget(path), force, &st);
}

// How a file was put in place, and how to put back what was there.
struct PendingFile::Placement {
    enum Kind { kNone, kCreated, kExchanged, kBackedUp, kRenamed } kind = kNone;
    std::string backup;  // kBackedUp: a link to the old file
    int backup_slot = -1;
};

PendingFile::PendingFile(const std::string& path, const WriteOptions& options)
    : target_(ReplacementTarget(path)), dir_(DirectoryOf(target_)), base_(BaseOf(target_)), options_(options) {
    struct stat st;
    target_existed_ = CheckTarget(target_, options.force, &st);
    slot_ = ClaimSlot();
    if (slot_ < 0) throw IgesError(0, "too many files written at once");
    try {
        Open(target_existed_ ? &st : nullptr);
    } catch (...) {
        Discard();
        throw;
    }
}

void PendingFile::Open(const struct stat* old) {
    if (options_.unnamed_temporary) {
        fd_ = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw IgesError(0, "cannot create a file in " + dir_ + ": " + Errno());
    }
    // The handler knows a name before the file exists.
    for (unsigned attempt = 0; fd_ < 0; ++attempt) {
        const std::string name = TemporaryName(dir_, base_, "", attempt);
        if (!Arm(slot_, name)) throw IgesError(0, "cannot name a temporary file in " + dir_);
        fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = name;
            break;
        }
        Disarm(slot_);
        if (errno != EEXIST || attempt > 100)
            throw IgesError(0, "cannot create a temporary file in " + dir_ + ": " + Errno());
    }
    if (old) {
        // Keeping the owner needs privileges; without them the file is
        // this process's. The owner first: a change of owner clears the
        // set-user-id and set-group-id bits.
        int kept_owner = fchown(fd_, old->st_uid, old->st_gid);
        (void)kept_owner;
        if (fchmod(fd_, old->st_mode & 07777) != 0) throw IgesError(0, "cannot set permissions: " + Errno());
    }
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    ReleaseSlot(slot_);
    slot_ = -1;
}

void PendingFile::Fail(const std::string& what) {
    const std::string reason = Errno();
    Discard();
    throw IgesError(0, what + ": " + reason);
}

void PendingFile::WriteOut(const char* p, size_t n) {
    while (n > 0) {
        ssize_t done = write(fd_, p, std::min(kChunk, n));
        if (done < 0 && errno == EINTR) continue;
        if (done == 0) errno = ENOSPC;
        if (done <= 0) Fail("cannot write");
        p += done;
        n -= static_cast<size_t>(done);
        written_ += static_cast<size_t>(done);
        if (options_.progress && options_.expected_size > 0)
            options_.progress(
                std::min(1.0, static_cast<double>(written_) / static_cast<double>(options_.expected_size)));
    }
}

void PendingFile::Write(std::string_view bytes) {
    if (fd_ < 0 || finished_) throw IgesError(0, "cannot write: the file is closed");
    if (bytes.size() >= kChunk / 4) {
        // Written out from where it is, behind what is buffered.
        Drain();
        WriteOut(bytes.data(), bytes.size());
        return;
    }
    if (buffer_.size() + bytes.size() > kChunk) Drain();
    if (buffer_.capacity() < kChunk) buffer_.reserve(kChunk);
    buffer_.append(bytes.data(), bytes.size());
}

void PendingFile::Drain() {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void PendingFile::Finish() {
    if (fd_ < 0) throw IgesError(0, "cannot write: the file is closed");
    if (finished_) return;
    Drain();
    std::string().swap(buffer_);
    if (fsync(fd_) != 0) Fail("cannot write");
    finished_ = true;
}

bool PendingFile::LinkAs(const std::string& name) const {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENOENT)  // no /proc; needs the capability to link by descriptor
        return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    return false;
}

void PendingFile::NameTemporary() {
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = TemporaryName(dir_, base_, "", attempt);
        if (!Arm(slot_, name)) Fail("cannot name a temporary file");
        if (LinkAs(name)) {
            temporary_ = name;
            return;
        }
        Disarm(slot_);
        if (errno != EEXIST || attempt > 100) Fail("cannot create a temporary file in " + dir_);
    }
}

// Puts the finished file in place. undoable: so that Undo can put back
// what was there (an old file is kept under a temporary name until the
// commit is through).
void PendingFile::Place(Placement* placement, bool undoable) {
    // An unnamed file takes the target's name directly when there is none.
    if (temporary_.empty() && !target_existed_) {
        if (LinkAs(target_)) {
            placement->kind = Placement::kCreated;
            return;
        }
        if (errno != EEXIST) Fail("cannot create the file");
    }
    if (temporary_.empty()) NameTemporary();
    if (undoable) {
        // Exchange the names: the temporary one then names the old file.
        if (RenameWithFlags(temporary_.c_str(), target_.c_str(), kExchange) == 0) {
            placement->kind = Placement::kExchanged;
            return;
        }
        if (errno == ENOENT) {
            // No old file (any more): a new name, undone by its removal.
            if (rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace the file");
            Disarm(slot_);
            temporary_.clear();
            placement->kind = Placement::kCreated;
            return;
        }
        // A file system without exchange: a link to the old file.
        placement->backup_slot = ClaimSlot();
        for (unsigned attempt = 0; placement->backup_slot >= 0 && attempt < 100; ++attempt) {
            std::string name = TemporaryName(dir_, base_, "old", attempt);
            if (!Arm(placement->backup_slot, name)) break;
            if (link(target_.c_str(), name.c_str()) == 0) {
                placement->backup = name;
                break;
            }
            Disarm(placement->backup_slot);
            if (errno != EEXIST) break;
        }
        if (placement->backup.empty()) {
            ReleaseSlot(placement->backup_slot);
            placement->backup_slot = -1;
            errno = EPERM;
            Fail("cannot keep the old file until the others are written");
        }
        placement->kind = Placement::kBackedUp;
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int saved = errno;
        if (placement->kind == Placement::kBackedUp) unlink(placement->backup.c_str());
        ReleaseSlot(placement->backup_slot);
        placement->backup_slot = -1;
        placement->kind = Placement::kNone;
        errno = saved;
        Fail("cannot replace the file");
    }
    Disarm(slot_);
    temporary_.clear();
    if (placement->kind == Placement::kNone) placement->kind = Placement::kRenamed;
}

void CommitTogether(const std::vector<PendingFile*>& files, size_t* failed) {
    std::vector<PendingFile::Placement> placements(files.size());
    size_t k = 0;
    try {
        for (; k < files.size(); ++k) {
            PendingFile& f = *files[k];
            if (!f.finished_ || f.fd_ < 0) throw IgesError(0, "cannot write: the file is not complete");
            // The last file needs no way back: nothing fails after it.
            f.Place(&placements[k], k + 1 < files.size());
        }
    } catch (...) {
        if (failed) *failed = k;
        // Put back what was there, newest first.
        for (size_t j = k; j-- > 0;) {
            PendingFile& f = *files[j];
            PendingFile::Placement& p = placements[j];
            switch (p.kind) {
                case PendingFile::Placement::kCreated: unlink(f.target_.c_str()); break;
                case PendingFile::Placement::kExchanged:
                    // Afterwards the temporary name holds the new file again
                    // and goes with it; should the exchange fail, it keeps
                    // the old file, which stays.
                    if (RenameWithFlags(f.temporary_.c_str(), f.target_.c_str(), kExchange) != 0) {
                        Disarm(f.slot_);
                        f.temporary_.clear();
                    }
                    break;
                case PendingFile::Placement::kBackedUp:
                    if (rename(p.backup.c_str(), f.target_.c_str()) != 0) Disarm(p.backup_slot);
                    break;
                default: break;
            }
            ReleaseSlot(p.backup_slot);
        }
        for (PendingFile* f : files) f->Discard();
        throw;
    }
    // Through: the old files kept for a way back go.
    for (size_t j = 0; j < files.size(); ++j) {
        PendingFile& f = *files[j];
        if (placements[j].kind == PendingFile::Placement::kExchanged) unlink(f.temporary_.c_str());
        if (placements[j].kind == PendingFile::Placement::kBackedUp) unlink(placements[j].backup.c_str());
        ReleaseSlot(placements[j].backup_slot);
        f.committed_ = true;
        f.temporary_.clear();
        f.Discard();  // closes the file, whose bytes are on disk since Finish
    }
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes, const WriteOptions& options) {
    WriteOptions o = options;
    if (o.expected_size == 0) o.expected_size = bytes.size();
    PendingFile file(path, o);
    file.Write(bytes);
    file.Finish();
    CommitTogether({&file});
    return file.target();
}

}  // namespace zanitdi_iges
