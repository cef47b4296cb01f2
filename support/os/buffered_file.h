#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace vantorel {

/// A stream of the C library whose failures go to the error list. Only `buffclose` tells whether the last of the
/// data reached the file; the destructor closes silently.
class BufferedFile {
public:
    enum class Buffering { Full = _IOFBF, Line = _IOLBF, None = _IONBF };
    enum class Encoding { Utf16, Utf8 };

    /// The mode is that of `fopen`; a UTF-16 path is converted to UTF-8. A stream that was open is closed first.
    Status buffopen(std::string_view path, std::string_view mode);
    Status buffopen(std::u16string_view path, std::string_view mode);

    bool isOpen() const { return stream_ != nullptr; }

    /// To be called before the first write. The buffer, if one is given, must outlive the stream.
    Status setvbuffer(char* buffer, Buffering buffering, std::size_t size);

    Status buffwrite(ByteView data);

    /// A text that cannot be converted to UTF-8 fails, and none of it is written.
    Status buffwrite(std::u16string_view text, Encoding encoding);

    Status bufflush();

    /// The stream is closed even when this fails.
    Status buffclose();

private:
    struct Closer {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    /// Answers 0 or the `errno` value.
    int openStream(std::string_view path, std::string_view mode);

    std::unique_ptr<std::FILE, Closer> stream_;
};

} // namespace vantorel
