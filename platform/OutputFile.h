// Files that Nebulo's command-line programs write at the user's request. Whatever the user names
// is respected for what it is: standard output, a device or a pipe is written as it stands, a
// symbolic link keeps being a link, and a regular file is replaced only by a complete new file,
// only once there is something to write.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nebulo {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output named by the user (I: target, as given on the command line):
// - "-" is standard output;
// - an existing target that is not a regular file (a character or block device, a named pipe, a
//   socket) is opened only by Commit, and written as it is;
// - a symbolic link stands for the file it resolves to, which is then the target below, in its
//   own folder; a link that resolves to nothing is an error, and nothing is created;
// - a regular file or a new name: a temporary file is created at once beside it, named
//   ".NAME.XXXXXX", with the permissions an existing file has or, for a new name, those that
//   open(O_CREAT, 0666) gives under the umask; Commit renames it over the target.
// The constructor raises OutputError "cannot write 'TARGET': REASON" when the target cannot take
// a file (a directory, a folder that does not exist or cannot be written, a dangling link). A
// temporary file that was not committed is removed by the destructor, and by SIGINT and SIGTERM
// once RemoveTemporariesOnSignals has been called.
class TOutputFile {
public:
    explicit TOutputFile(std::string target);
    ~TOutputFile();
    TOutputFile(TOutputFile&& other) noexcept;
    TOutputFile& operator=(TOutputFile&&) = delete;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    const std::string& Target() const { return target_; }
    bool IsStandardOutput() const { return kind_ == Kind::StandardOutput; }

    // Writes bytes to the target, as said above; once only. Raises OutputError with the
    // system's reason when a write, the closing or the renaming fails (the temporary file is
    // then removed, the target left as it was).
    void Commit(std::span<const std::uint8_t> bytes);
    void Commit(const std::string& bytes)
    {
        Commit(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

private:
    enum class Kind { StandardOutput, AsItStands, Replaced };

    [[noreturn]] void Fail(const std::string& reason) const;
    void RemoveTemporary();

    std::string target_;      // as the user named it, for messages
    std::string destination_; // the file written: the target, or what its link resolves to
    std::string temporary_;   // Replaced: the temporary file beside the destination
    int fd_ = -1;             // Replaced: the temporary file, open for writing
    int slot_ = -1;           // its entry in the list the signal handler removes
    Kind kind_ = Kind::Replaced;
};

// Makes SIGINT and SIGTERM remove every temporary file of a TOutputFile still pending, then end
// the program as the signal would have ended it.
void RemoveTemporariesOnSignals();

// True when path names the same file as one of others (the same file on disk, or the same
// place when it does not exist yet). "-", standard output, is the same only as another "-".
// The programs check their outputs against their inputs with it before writing anything.
bool NamesSameFile(const std::string& path, const std::vector<std::string>& others);

} // namespace nebulo
