#pragma once

#include "tests/harness/child_process.h"

#include <chrono>
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// A peer of tests/servers, run as `python3 -m MODULE name=value...` and driven through its control channel. A command
/// is one line: its name and name=value pairs, each value in hexadecimal. The answer is records of the same form up to
/// "ok"; an "error" is thrown. The first answer says where the peer listens. The peer is killed at the end of the
/// scope.
class ControlChannel {
public:
    using Fields = std::map<std::string, std::string>;
    struct Record {
        std::string name;
        Fields fields;
    };

    /// `settings` are the module's arguments, `variables` "NAME=value" additions to its environment. `name` says which
    /// peer in what is thrown; `patience` is how long an answer may take. Returns once the peer has said where it is.
    ControlChannel(std::string_view module, const Fields& settings, const std::vector<std::string>& variables,
                   std::string name, std::chrono::seconds patience = std::chrono::seconds(120));

    const std::string& name() const { return name_; }

    /// The fields of the first record that the peer wrote, such as "host" and "port".
    const Fields& announcement() const { return announcement_; }
    int announcedPort(const std::string& field) const { return std::stoi(announcement_.at(field)); }

    /// The records of the answer, without the final "ok".
    std::vector<Record> command(std::string_view name, const Fields& fields = {});

    /// Ends the input, and waits for the peer to end by itself with status 0.
    void finish(std::chrono::seconds limit);

    /// Ends the peer at once.
    void kill();

    /// The field "text" of each record.
    static std::vector<std::string> texts(const std::vector<Record>& records);

private:
    std::vector<Record> readAnswer();

    ChildProcess process_;
    std::string name_;
    std::chrono::seconds patience_;
    Fields announcement_;
};

/// The fields of a command, from the members of a test's struct. An optional value that is not set is left out.
class CommandFields {
public:
    CommandFields& put(const char* name, std::string value);
    CommandFields& put(const char* name, const std::optional<std::string>& value);
    /// Numbers in decimal; a list of them with a blank behind each.
    CommandFields& put(const char* name, std::integral auto number) { return put(name, std::to_string(number)); }
    CommandFields& put(const char* name, const std::vector<std::size_t>& numbers);
    CommandFields& put(const char* name, std::chrono::milliseconds duration) { return put(name, duration.count()); }
    template <std::integral Number>
    CommandFields& put(const char* name, const std::optional<Number>& number) {
        return number ? put(name, *number) : *this;
    }

    /// Other fields as they are.
    CommandFields& add(const ControlChannel::Fields& fields);

    const ControlChannel::Fields& fields() const { return fields_; }

private:
    ControlChannel::Fields fields_;
};

} // namespace vantorel::test
