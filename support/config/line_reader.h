#pragma once

#include "support/base/memory.h"
#include "support/base/status.h"
#include "support/crypto/scrambler.h"
#include "support/os/file.h"
#include "support/text/string.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

/// Reads a text file line by line through a buffer of a chosen size.
class ZoFileByLine {
public:
    /// Starts with line feeds kept and no descrambling.
    Status openFile(std::string_view fileName, std::size_t capacity);
    Status closeFile();

    void setKeepNewline(bool keep) { keepNewline_ = keep; }
    void setDescrambling(ScrambleType type) { descrambling_ = type; }

    /// The view is valid until the next call. A line that the buffer cannot hold comes in pieces.
    Status getNextLine(ZoSubString& line);
    /// Skips the lines that hold only white space; the line is empty at the end of the file.
    Status getNextNonBlankLine(ZoSubString& line);
    /// The next call gives the last line again.
    void ungetLine();
    /// The next line starts at this offset of the file.
    Status seek(std::int64_t offset);

    [[nodiscard]] const FileName& fileName() const { return file_.name(); }
    /// False when the last line was a piece that more of the same line follows.
    [[nodiscard]] bool isComplete() const { return complete_; }
    /// Whether the last call found no more data.
    [[nodiscard]] bool atEnd() const { return atEnd_; }
    /// Where in the file the last line starts.
    [[nodiscard]] std::int64_t lineOffset() const { return bufferOffset_ + static_cast<std::int64_t>(lineStart_); }
    /// How far the file has been consumed.
    [[nodiscard]] std::int64_t highWaterOffset() const { return bufferOffset_ + static_cast<std::int64_t>(position_); }

private:
    std::string_view unread() const { return {buffer_.get() + position_, filled_ - position_}; }
    Status refill();
    std::string_view takeLine();

    OsFile file_;
    RamBlock<char> buffer_;
    std::size_t capacity_ = 0;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    std::size_t lineStart_ = 0;
    std::int64_t bufferOffset_ = 0;
    bool keepNewline_ = true;
    bool complete_ = false;
    bool atEnd_ = false;
    ScrambleType descrambling_ = ScrambleType::None;
    ZoString descrambled_;
};

struct SplitLine {
    enum class Outcome { Line, EndOfText, TooLong };

    Outcome outcome;
    /// Without its line end, and cut to the capacity when it is too long.
    std::string_view text;
};

/// Splits off the line at the position and moves on, unless it is longer than the capacity. A line feed between quotes
/// ends no line, a comment comes as ";" alone, and a NUL or Ctrl-Z ends the text.
[[nodiscard]] SplitLine bosgetbl(std::string_view text, std::size_t& position, std::size_t capacity);

} // namespace vantorel
