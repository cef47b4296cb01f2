/*
 * Gives a test its environment, connection and statement on first use, each built on the one
 * before, and lets it steer the servers through files in its sandbox directory. A call to connect
 * replaces the chain. A file named after the host with ".down" marks a server as down, and the
 * file "events" is read for what servers have seen.
 */
#include "tests/framework/memory_driver/memory_fixture.h"

#include <fstream>

namespace vantorel::test {

std::string MemoryDriverTest::driverString(std::string_view options) {
    return "Driver=" + libraryFile("memwire") + ";" + std::string(options);
}

void MemoryDriverTest::connect(std::string_view options, SQLULEN odbcVersion) {
    // Destroyed from the innermost out, since the statement is built on the connection and that on
    // the environment.
    statement_.reset();
    connection_.reset();
    environment_.emplace(odbcVersion);
    connection_.emplace(*environment_, driverString(options));
}

Connection& MemoryDriverTest::connection() {
    if (!connection_) {
        connect();
    }
    return *connection_;
}

Statement& MemoryDriverTest::statement() {
    if (!statement_) {
        Connection& owner = connection();
        statement_.emplace(owner);
    }
    return *statement_;
}

Rows MemoryDriverTest::run(std::string_view sql) {
    return Statement(connection()).run(sql);
}

std::vector<std::string> MemoryDriverTest::hookLog() {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& row : run("LOG")) {
        lines.push_back(row.at(0));
    }
    return lines;
}

void MemoryDriverTest::setServerDown(std::string_view host, bool down) const {
    const std::string file = sandbox.directory().file(std::string(host) + ".down");
    if (down) {
        writeFile(file, "");
    } else {
        std::filesystem::remove(file);
    }
}

std::vector<std::string> MemoryDriverTest::serverEvents() {
    std::ifstream file(sandbox.directory().file("events"));
    std::vector<std::string> events;
    std::size_t number = 0;
    for (std::string line; std::getline(file, line);) {
        if (++number > eventsSeen_) {
            events.push_back(line);
        }
    }
    eventsSeen_ = number;
    return events;
}

} // namespace vantorel::test
