// Files that the tool writes in place of others: written beside their
// target under a temporary (where it can, unnamed) file, flushed to disk,
// and put in place only when complete, alone or together with others.
#ifndef ZANITDI_FILE_REPLACEMENT_H
#define ZANITDI_FILE_REPLACEMENT_H

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zanitdi_iges {

// Where bytes go, in order: a file being written, standard output, a
// string. Write throws IgesError (without a DE number) when they cannot go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

struct WriteOptions {
    // Replace a file that is read-only (no write permission bit, or not
    // writable by this process).
    bool force = false;
    // Write into an unnamed file (O_TMPFILE) that is linked into place once
    // complete; false, or where the file system has none: a named
    // temporary file, removed again if the run is interrupted.
    bool unnamed_temporary = true;
    // Called with the fraction of expected_size written, between chunks
    // of the write.
    std::function<void(double)> progress;
    size_t expected_size = 0;
};

// The file a write to path replaces or creates: symbolic links followed
// through any chain, a dangling one naming the file to create. Throws
// IgesError when a link cannot be read or the chain does not end.
std::string ReplacementTarget(const std::string& path);

// Throws the IgesError that a PendingFile would for an existing file at
// path (through links) that it may not replace: not a regular file, or
// read-only without force. For a check before the work.
void CheckReplaceable(const std::string& path, bool force);

// A file being written in place of path's target. Its bytes go to a
// temporary file in the target's directory, which gets the permission
// bits of the file it replaces (and, where the process may set them, its
// owner and group) or, for a new file, 0666 less the umask. Nothing is
// seen at path until CommitTogether; a PendingFile destroyed before it
// (an error, an exception on its way out) removes its temporary file.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT while it exists remove the
// temporary file too and then end the process as before; SIGKILL leaves
// nothing while the unnamed file is written, since it has no name yet.
// Files are written from one thread at a time.
class PendingFile : public ByteSink {
public:
    // Throws IgesError when the target may not be replaced or no file can
    // be created beside it.
    PendingFile(const std::string& path, const WriteOptions& options);
    ~PendingFile() override;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Buffered; large pieces are written straight from where they are.
    void Write(std::string_view bytes) override;
    // Writes what is buffered and flushes the file to disk; after it only
    // CommitTogether may be called.
    void Finish();

    // The file it replaces or creates (links followed).
    const std::string& target() const { return target_; }
    size_t written() const { return written_; }

private:
    friend void CommitTogether(const std::vector<PendingFile*>& files, size_t* failed);
    struct Placement;

    void Open(const struct stat* old);
    void WriteOut(const char* p, size_t n);
    void Drain();
    [[noreturn]] void Fail(const std::string& what);
    // Gives the unnamed file the name name; false with errno when it cannot.
    bool LinkAs(const std::string& name) const;
    // Names the file by a fresh temporary name (armed for signals).
    void NameTemporary();
    void Place(Placement* placement, bool undoable);
    void Discard();

    std::string target_, dir_, base_;
    WriteOptions options_;
    bool target_existed_ = false;
    int fd_ = -1;
    std::string temporary_;  // the file's temporary name; empty while unnamed
    int slot_ = -1;          // its slot among the names removed on a signal
    std::string buffer_;
    size_t written_ = 0;
    bool finished_ = false;
    bool committed_ = false;
};

// Puts finished files in place of their targets, all or none: when one
// cannot be placed, those placed before it are put back as they were
// (through an exchange of names where the file system has one, else a
// link to the old file kept until the end) and IgesError is thrown with
// *failed (when given) set to the index of the file at fault. Every file
// ends its temporary file, placed or not.
void CommitTogether(const std::vector<PendingFile*>& files, size_t* failed = nullptr);

// Writes bytes to path so that path names either its old contents or all
// the new bytes, never a part. A symbolic link path is followed: its
// target is replaced and the link stays. Returns the path of the file
// written (the link's target). Throws IgesError (without a DE number).
std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                const WriteOptions& options = WriteOptions());

}  // namespace zanitdi_iges

#endif
