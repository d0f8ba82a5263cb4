// Helpers shared by the tests: a temporary folder that removes itself, a recorder that stands in
// for the message boxes, and a locale with a decimal comma.
#pragma once

#include "imaging/NEBULOLIB.h"
#include "platform/MessageBox.h"
#include "tools/fitswriter/FitsWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nebulo::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes bytes to a file of that name in the folder and gives its full path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    std::string File(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct RecordedMessage {
    std::string text;
    MessageKind kind;
    bool operator==(const RecordedMessage&) const = default;
};

// Records every message box shown while it lives, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<RecordedMessage>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

private:
    std::vector<RecordedMessage> messages_;
    MessageHook previous_;
};

// Full path of one of the real frames in the test data.
std::string RealFrame(std::string_view name);

// Everything ReadFitsImage gives for one file, and the messages it showed.
struct LoadResult {
    bool failed = true;
    std::int16_t width = 0, height = 0;
    float dateCode = 0, timeOfDay = 0, exposure = 0, ccdTemperature = 0;
    THeaderLines lines;
    std::size_t lineCount = 0;
    std::vector<std::uint16_t> samples; // the whole sample stream
    std::vector<RecordedMessage> messages;
    TFrameFacts facts;
};

// Runs ReadFitsImage on the file at path, with lineCount starting at startCount, in the view
// asked for (the counts view: the read without a view).
LoadResult LoadFile(const std::string& path, std::size_t startCount = 0, TView view = TView::Counts);
// Writes bytes to a temporary file and loads it.
LoadResult Load(std::string_view bytes, std::size_t startCount = 0, TView view = TView::Counts);

// Runs body with the locale category (I: LC_NUMERIC, LC_ALL, ...) set to German, whose decimal
// separator is ",": the locale is built for the test with localedef into a folder of its own,
// which LOCPATH names while body runs. Afterwards the category is "C" again and the folder gone.
// False, with body not run, where no such locale can be built (localedef and the locales
// package); the caller skips the test then.
bool WithCommaLocale(int category, const std::function<void()>& body);

} // namespace nebulo::test
