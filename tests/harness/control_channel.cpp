/*
 * Drives a Python module as a child process through a protocol of text lines. A command is one
 * line of a name and key=value words; the answer is any number of record lines closed by "ok", or
 * an "error" line, which is thrown. Values travel as hex in both directions, and readAnswer is the
 * one place that decodes them. The module speaks first: the constructor takes its announcement
 * before any command can be sent.
 */
#include "tests/harness/control_channel.h"

#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"

#include <span>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace vantorel::test {
namespace {

// Hex keeps spaces, line feeds and NULs in a value from breaking the line into wrong words.
std::string toHex(std::string_view text) {
    return hexFromBytes(std::as_bytes(std::span(text.data(), text.size())));
}

std::string fromHex(std::string_view digits) {
    const std::vector<std::byte> bytes = bytesFromHex(digits);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Settings go as plain name=value arguments, not in hex, unlike the fields of a command.
std::vector<std::string> commandLine(std::string_view module, const ControlChannel::Fields& settings) {
    std::vector<std::string> words{python(), "-m", std::string(module)};
    for (const auto& [name, value] : settings) {
        words.push_back(name + '=' + value);
    }
    return words;
}

std::vector<std::string> environment(std::vector<std::string> variables) {
    variables.push_back("PYTHONPATH=" + (sourceDirectory() / "tests/servers").string());
    // Compiling the modules would take longer than most tests do.
    variables.push_back("PYTHONPYCACHEPREFIX=" + (buildDirectory() / "pycache").string());
    // Python treats an empty value as unset, so this overrides an inherited setting that would
    // stop the cache from being written.
    variables.push_back("PYTHONDONTWRITEBYTECODE=");
    return variables;
}

} // namespace

ControlChannel::ControlChannel(std::string_view module, const Fields& settings,
                               const std::vector<std::string>& variables, std::string name,
                               std::chrono::seconds patience)
    : process_(commandLine(module, settings), environment(variables)), name_(std::move(name)), patience_(patience) {
    // Blocks until the module has answered; at(0) throws if "ok" came without a record before it.
    announcement_ = readAnswer().at(0).fields;
}

// A command "run" with the field text "hi" is sent as "run text=6869" and a line feed.
std::vector<ControlChannel::Record> ControlChannel::command(std::string_view name, const Fields& fields) {
    std::string line(name);
    for (const auto& [key, value] : fields) {
        line += ' ' + key + '=' + toHex(value);
    }
    process_.write(line + '\n');
    return readAnswer();
}

void ControlChannel::finish(std::chrono::seconds limit) {
    process_.finish(limit);
}

void ControlChannel::kill() {
    process_.kill();
}

std::vector<std::string> ControlChannel::texts(const std::vector<Record>& records) {
    std::vector<std::string> texts;
    for (const Record& record : records) {
        texts.push_back(record.fields.at("text"));
    }
    return texts;
}

// The lines "row text=6869" and "ok" give one record named "row" whose text is "hi". The patience
// applies to each line anew.
std::vector<ControlChannel::Record> ControlChannel::readAnswer() {
    std::vector<Record> records;
    for (;;) {
        std::istringstream words(process_.readLine(patience_));
        Record record;
        words >> record.name;
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            record.fields[word.substr(0, equals)] = fromHex(std::string_view(word).substr(equals + 1));
        }
        if (record.name == "ok") {
            return records;
        }
        if (record.name == "error") {
            throw std::runtime_error(name_ + ": " + record.fields["text"]);
        }
        records.push_back(std::move(record));
    }
}

CommandFields& CommandFields::put(const char* name, std::string value) {
    fields_[name] = std::move(value);
    return *this;
}

CommandFields& CommandFields::put(const char* name, const std::optional<std::string>& value) {
    // An absent value leaves the field out altogether, which differs from sending it empty.
    return value ? put(name, *value) : *this;
}

// Each number is followed by a space, so 3 and 5 become "3 5 ", and an empty list becomes an empty
// text.
CommandFields& CommandFields::put(const char* name, const std::vector<std::size_t>& numbers) {
    std::string text;
    for (const std::size_t number : numbers) {
        text += std::to_string(number) + ' ';
    }
    return put(name, std::move(text));
}

CommandFields& CommandFields::add(const ControlChannel::Fields& fields) {
    // insert keeps a field that is already there, whereas put replaces it.
    fields_.insert(fields.begin(), fields.end());
    return *this;
}

} // namespace vantorel::test
