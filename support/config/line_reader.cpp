#include "support/config/line_reader.h"

#include "support/errors/errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace vantorel {
namespace {

/// The end of a piece is held back to begin the next, so that a reader can tell what a cut token would have been.
constexpr std::size_t heldBack = 4;

/// The length of the line at the front of the text, which ends at a line feed outside quotes.
std::size_t quotedLineLength(std::string_view text) {
    char outer = 0;
    char inner = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '\n' && outer == 0) {
            return index;
        }
        if (character != '"' && character != '\'') {
            continue;
        }
        if (inner != 0) {
            inner = character == inner ? 0 : inner;
        } else if (outer == 0 || character == outer) {
            outer = outer == 0 ? character : 0;
        } else {
            inner = character;
        }
    }
    return text.size();
}

} // namespace

Status ZoFileByLine::openFile(std::string_view fileName, std::size_t capacity) {
    ZoFileByLine fresh;
    RETURN_IF_FAILED(bosFileOpen(fileName, FileOpen::Read, fresh.file_));
    fresh.capacity_ = std::max(capacity, heldBack + 1);
    fresh.buffer_ = ramAllocBlock<char>(fresh.capacity_);
    if (!fresh.buffer_) {
        return Status::Failed;
    }
    *this = std::move(fresh);
    return Status::Ok;
}

Status ZoFileByLine::closeFile() {
    const Status outcome = bosFileClose(file_);
    *this = ZoFileByLine();
    return outcome;
}

Status ZoFileByLine::refill() {
    if (position_ > 0) {
        std::copy(buffer_.get() + position_, buffer_.get() + filled_, buffer_.get());
    }
    bufferOffset_ += static_cast<std::int64_t>(position_);
    filled_ -= position_;
    position_ = 0;
    lineStart_ = 0;
    std::size_t count = 0;
    do {
        RETURN_IF_FAILED(bosFileRead(file_, currentFilePosition,
                                     writableBytesOf(buffer_.get() + filled_, capacity_ - filled_), count));
        filled_ += count;
    } while (count > 0 && filled_ < capacity_);
    return Status::Ok;
}

std::string_view ZoFileByLine::takeLine() {
    std::string_view line = unread();
    const std::size_t lineFeed = line.find('\n');
    const bool terminated = lineFeed != std::string_view::npos;
    complete_ = terminated || line.size() < capacity_;
    atEnd_ = line.empty();
    if (terminated) {
        line = line.substr(0, lineFeed + 1);
    } else if (!complete_) {
        line.remove_suffix(heldBack);
    }
    lineStart_ = position_;
    position_ += line.size();
    if (terminated && !keepNewline_) {
        line.remove_suffix(1);
    }
    return line;
}

Status ZoFileByLine::getNextLine(ZoSubString& line) {
    line = {};
    if (unread().find('\n') == std::string_view::npos) {
        RETURN_IF_FAILED(refill());
    }
    const std::string_view text = takeLine();
    if (descrambling_ == ScrambleType::None) {
        line = text;
        return Status::Ok;
    }
    RETURN_IF_FAILED(descrambled_.initialize(text));
    decrypt(descrambled_.elements(), descrambling_);
    line = descrambled_;
    return Status::Ok;
}

Status ZoFileByLine::getNextNonBlankLine(ZoSubString& line) {
    do {
        RETURN_IF_FAILED(getNextLine(line));
    } while (!atEnd_ &&
             std::all_of(line.begin(), line.end(), [](unsigned char byte) { return std::isspace(byte) != 0; }));
    return Status::Ok;
}

void ZoFileByLine::ungetLine() {
    position_ = lineStart_;
}

Status ZoFileByLine::seek(std::int64_t offset) {
    if (bosFileSeek(file_, offset, SeekOrigin::Start) < 0) {
        return bosMapError(errno, fileName().view());
    }
    bufferOffset_ = offset;
    filled_ = position_ = lineStart_ = 0;
    return Status::Ok;
}

SplitLine bosgetbl(std::string_view text, std::size_t& position, std::size_t capacity) {
    constexpr std::string_view textEnds("\0\x1a", 2);
    text.remove_prefix(std::min(position, text.size()));
    const bool comment = text.starts_with(';');
    const std::string_view wholeLine = text.substr(0, comment ? text.find('\n') : quotedLineLength(text));
    std::string_view line = wholeLine.substr(0, wholeLine.find_first_of(textEnds));
    const bool terminated = text.substr(line.size()).starts_with('\n') && line.size() == wholeLine.size();
    if (line.empty() && !terminated) {
        return {SplitLine::Outcome::EndOfText, {}};
    }
    const std::size_t consumed = line.size() + (terminated ? 1 : 0);
    if (comment) {
        line = line.substr(0, 1);
    } else if (terminated && line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > capacity) {
        return {SplitLine::Outcome::TooLong, line.substr(0, capacity)};
    }
    position += consumed;
    return {SplitLine::Outcome::Line, line};
}

} // namespace vantorel
