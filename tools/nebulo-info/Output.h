// Output files of nebulo-info: written under a temporary name in the target's folder and renamed
// into place only when complete, so a failed run leaves no half-written file behind.
#pragma once

#include "app/flow/SelectionFlow.h"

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

// A file to be written: the temporary file is created at once (raising OutputError when the
// folder cannot take it) and removed again unless Commit succeeds.
class PendingOutput {
public:
    explicit PendingOutput(std::string target);
    ~PendingOutput();
    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&&) = delete;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& Target() const { return target_; }
    // Writes bytes to the temporary file and renames it to the target. Raises OutputError.
    void Commit(std::span<const std::uint8_t> bytes);
    void Commit(const std::string& bytes)
    {
        Commit(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// True when path names the same file as one of others (the same file on disk, or the same
// place when it does not exist yet).
bool NamesSameFile(const std::string& path, const std::vector<std::string>& others);

// The sample stream as a binary 16-bit PGM: "P5", width, height, 65535, samples big-endian.
std::string PgmBytes(const TSelection& selection);

// The display picture as PNG, decoded from the bitmap by the viewer's bitmap decoder. Raises
// OutputError when the picture is empty (a frame narrower than 4 display columns).
std::string PngBytes(const TSelection& selection);

} // namespace nebulo
