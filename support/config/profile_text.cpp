/*
 * Finds, lists and edits the sections and entries of a profile held as text, and masks passwords
 * for traces. The readers work on views: each take function cuts a piece off the front of the view
 * it is given and answers it, and getSection and getEntry are loops over these. Sections and
 * entries they answer point into the caller's text, which must stay alive and unchanged while they
 * are used. editProfile builds a new text from what precedes the section, the edited section and
 * what follows it, so bytes outside that section are kept.
 */
#include "support/config/profile_text.h"

#include "support/base/runtime_debug.h"
#include "support/text/compare.h"
#include "support/text/search.h"

#include <algorithm>
#include <unordered_set>

namespace vantorel {
namespace {

constexpr std::string_view blanks = " \t";
constexpr std::string_view lineEnds = "\r\n";
constexpr const char* writePrefix = "PutProfileString:";

std::string_view withoutLeading(std::string_view text, std::string_view characters) {
    // When nothing but these characters is found the position is npos, which min turns into the
    // size and so into an empty view.
    return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

std::string_view withoutTrailing(std::string_view text, std::string_view characters) {
    // For a text of nothing else, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find_last_not_of(characters) + 1);
}

std::string_view withoutLineEnd(std::string_view line) {
    return line.substr(0, line.find_first_of(lineEnds));
}

/// Takes the first line off the text, with its LF, CR LF or CR.
std::string_view takeLine(std::string_view& text) {
    const std::size_t length = withoutLineEnd(text).size();
    // For "a=1\r\nb=2" this takes 5 characters. On a last line without an end the count is one too
    // many, and substr cuts it back.
    const std::string_view line = text.substr(0, length + (text.substr(length).starts_with(lineEnds) ? 2 : 1));
    text.remove_prefix(line.size());
    return line;
}

std::size_t offsetIn(std::string_view whole, std::string_view part) {
    // Valid only if part is a view into whole.
    return static_cast<std::size_t>(part.data() - whole.data());
}

/// Moves behind the line of the next header and answers the name in it.
std::optional<std::string_view> takeHeader(std::string_view& text) {
    while (!text.empty()) {
        const std::string_view line = withoutLineEnd(text);
        // A line goes on to its LF here, so a '[' behind a lone CR does not start a header.
        const std::size_t lineFeed = text.find('\n');
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        // The bracket must be the first character of the line, and the name ends at the first ']'.
        // Text behind it is ignored.
        if (const std::size_t close = line.find(']'); line.starts_with('[') && close != std::string_view::npos) {
            return line.substr(1, close - 1);
        }
    }
    return std::nullopt;
}

/// Moves behind the next entry of a section's body and answers it.
std::optional<ProfileEntry> takeEntry(std::string_view& body) {
    while (!body.empty()) {
        const std::string_view line = takeLine(body);
        const std::string_view content = withoutLeading(withoutLineEnd(line), blanks);
        const std::size_t equals = content.find('=');
        // Comment lines and lines without a key are skipped; a '=' in front leaves no key.
        if (equals != std::string_view::npos && equals > 0 && !content.starts_with(';') && !content.starts_with('#')) {
            // "PORT = 5432 " gives the key "PORT" and the value "5432 ": blanks and further equals
            // signs in front of the value go, blanks behind it stay.
            return ProfileEntry{line, withoutTrailing(content.substr(0, equals), blanks),
                                withoutLeading(content.substr(equals), " \t=")};
        }
    }
    return std::nullopt;
}

std::string_view bodyOf(std::string_view section) {
    takeLine(section);
    return section;
}

void endLine(std::string& text) {
    if (!text.empty() && !text.ends_with('\n')) {
        text += '\n';
    }
}

void appendHeader(std::string& text, std::string_view name) {
    constexpr std::size_t shortestToSetOff = 3;
    // Measured before the line is ended: a text of at least 3 characters gets an empty line before
    // the header, so "x=1" is followed by two line feeds, while a shorter one gets none.
    const bool setOff = text.size() >= shortestToSetOff;
    endLine(text);
    if (setOff && !text.ends_with("\n\n") && !text.ends_with("\n\r\n")) {
        text += '\n';
    }
    const std::size_t start = text.size();
    // No line end is added, because a caller may still append the rest of an existing header line.
    text.append("[").append(name).append("]");
    debugPrint(DebugTopic::ProfileWrites, "%s Section missing adding it.\n|->%s\n", writePrefix, text.c_str() + start);
}

void appendEntry(std::string& text, std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\n");
    debugPrint(DebugTopic::ProfileWrites, "%s Entry missing adding it.\n|->%s=%s\n\n", writePrefix,
               std::string(key).c_str(), maskedProfileValue(key, value).c_str());
}

/// Takes off the lines up to the last that is not empty.
std::string_view takeFilledLines(std::string_view& lines) {
    // Of "a=1\n\n\n" it takes "a=1\n" and leaves two line feeds, so a new entry lands in front of
    // the empty lines that set off the next section.
    const std::size_t filled = withoutTrailing(lines, lineEnds).size();
    const std::string_view all = lines;
    if (filled > 0) {
        lines.remove_prefix(filled);
        takeLine(lines);
    }
    return all.substr(0, all.size() - lines.size());
}

/// Appends the section with one entry set or deleted.
void appendEdited(std::string& result, std::string_view section, std::string_view name, std::string_view key,
                  ProfileText value) {
    // Driver managers show these two sections in the order of the file.
    const bool keepsOrder = name == "ODBC" || name == "ODBC Data Sources";
    // Setting a to 3 in "[S]\na=1\nb=2\n" moves the entry to the end: "[S]\nb=2\na=3\n". In the
    // two ordered sections it stays in its place.
    std::string_view rest = section;
    if (const std::optional<ProfileEntry> entry = getEntry(section, key, KeyCompare::IgnoreCase)) {
        debugPrint(DebugTopic::ProfileWrites, "%s %s %s\n", writePrefix,
                   value ? "Updating Entry Value with:" : "Deleting Entry:",
                   (value ? maskedProfileValue(key, *value) : std::string(key)).c_str());
        // The indentation goes with the line; left behind, it would undo a header that follows.
        const std::size_t start = offsetIn(section, entry->line);
        result += section.substr(0, value && keepsOrder ? offsetIn(section, entry->key) : start);
        rest.remove_prefix(start + entry->line.size());
    } else {
        // With no such entry the header is written anew in the caller's spelling, followed by
        // whatever stood behind the old bracket. This happens for a deletion too.
        appendHeader(result, name);
        rest.remove_prefix(section.find(']') + 1);
        result += takeLine(rest);
        endLine(result);
    }
    if (value) {
        if (!keepsOrder) {
            // An ordered section skips this, so its entry goes where the old one was, or right
            // below the header if it is new.
            result += takeFilledLines(rest);
            endLine(result);
        }
        appendEntry(result, key, *value);
    }
    result += rest;
}

bool isSecretKey(std::string_view key) {
    // "PWD" has to be the whole key, but "Password" may be any part of it; case is ignored in
    // both.
    return strEqualCi(key, "PWD") || strFindCi(key, "Password") != notFound;
}

} // namespace

std::optional<std::string_view> getSection(std::string_view text, std::string_view name) {
    std::string_view rest = text;
    while (const std::optional<std::string_view> header = takeHeader(rest)) {
        // The first section of that name wins; later ones are not looked at.
        if (strEqualCi(*header, name)) {
            // A header starts its line, so the character before the name is its '['.
            const std::string_view section = text.substr(offsetIn(text, *header) - 1);
            std::string_view behind = bodyOf(section);
            // A section ends at a line whose first character after blanks is '[', even an indented
            // one or one without ']', which takeHeader does not accept as a header.
            while (!behind.empty() && !withoutLeading(behind, blanks).starts_with('[')) {
                takeLine(behind);
            }
            return section.substr(0, section.size() - behind.size());
        }
    }
    return std::nullopt;
}

std::optional<ProfileEntry> getEntry(std::string_view section, std::string_view key, KeyCompare compare) {
    std::string_view body = bodyOf(section);
    while (const std::optional<ProfileEntry> entry = takeEntry(body)) {
        // The first match wins when a key occurs twice.
        if (compare == KeyCompare::IgnoreCase ? strEqualCi(entry->key, key) : entry->key == key) {
            return entry;
        }
    }
    return std::nullopt;
}

std::string listProfileSections(std::string_view text) {
    std::string names;
    while (const std::optional<std::string_view> header = takeHeader(text)) {
        // An empty name would end the list for its reader.
        if (!header->empty()) {
            names.append(*header).push_back(0);
        }
    }
    return names;
}

std::string listProfileKeys(std::string_view section) {
    std::string names;
    std::unordered_set<std::string_view> listed;
    std::string_view body = bodyOf(section);
    while (const std::optional<ProfileEntry> entry = takeEntry(body)) {
        // Repeated keys are listed once, but compared exactly: "Port" and "PORT" are both listed
        // although a lookup may treat them as one.
        if (listed.insert(entry->key).second) {
            names.append(entry->key).push_back(0);
        }
    }
    return names;
}

bool isWritableProfileEntry(std::string_view section, ProfileText key, ProfileText value) {
    constexpr std::size_t longestSection = 525;
    constexpr std::size_t longestKey = 551;
    constexpr std::size_t longestKeyAndValue = 2045;
    const auto isOneLine = [](std::string_view text) {
        // A NUL is refused as well, because the cache's lookups stop at the first one.
        return withoutLineEnd(text).size() == text.size() && text.find('\0') == std::string_view::npos;
    };
    const std::string_view keyText = key.value_or("");
    const std::string_view valueText = value.value_or("");
    // Each refused character would change how the line reads back: a key "a=b" with the value "1"
    // would become the key "a" with the value "b=1", and a key starting with '[' would end the
    // section. The lengths count together too: a key of 551 characters leaves 1494 for the value.
    return isOneLine(section) && isOneLine(keyText) && isOneLine(valueText) &&
           section.find(']') == std::string_view::npos && keyText.find('=') == std::string_view::npos &&
           !withoutLeading(keyText, blanks).starts_with('[') && section.size() <= longestSection &&
           keyText.size() <= longestKey && keyText.size() + valueText.size() <= longestKeyAndValue;
}

std::string editProfile(std::string_view text, std::string_view sectionName, ProfileText key, ProfileText value) {
    const std::optional<std::string_view> section = getSection(text, sectionName);
    const std::string name(sectionName);
    debugPrint(DebugTopic::ProfileWrites, "%s Section %s %s.\n", writePrefix, name.c_str(),
               section ? "found" : "not found");
    if (!section) {
        std::string result(text);
        // Deleting something from a section that does not exist leaves the text as it is.
        if (key && value) {
            appendHeader(result, name);
            endLine(result);
            appendEntry(result, *key, *value);
        }
        return result;
    }
    const std::size_t start = offsetIn(text, *section);
    std::string result(text.substr(0, start));
    // Without a key nothing is appended for the section, which removes it with its header; a value
    // is then ignored.
    if (key) {
        appendEdited(result, *section, name, *key, value);
    } else {
        debugPrint(DebugTopic::ProfileWrites, "%s Deleting section %s\n", writePrefix, name.c_str());
    }
    result += text.substr(start + section->size());
    return result;
}

std::string maskedProfileValue(std::string_view key, std::string_view value) {
    // Comment signs are stripped from the key as well, so the password in a line such as
    // ";PWD=abc" is masked too.
    return std::string(isSecretKey(withoutTrailing(withoutLeading(key, " \t;#"), blanks)) ? "****" : value);
}

std::string maskedProfileText(std::string_view text) {
    std::string result;
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        const std::string_view content = withoutLineEnd(line);
        // Split at the first '=', so "PWD=a=b" becomes "PWD=****" with nothing of the value left
        // over.
        if (const std::size_t equals = content.find('='); equals != std::string_view::npos) {
            result.append(content.substr(0, equals + 1));
            result.append(maskedProfileValue(content.substr(0, equals), content.substr(equals + 1)));
            result.append(line.substr(content.size()));
        } else {
            result.append(line);
        }
    }
    return result;
}

} // namespace vantorel
