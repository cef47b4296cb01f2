// The Oracle driver's connection under the framework's alternate servers, load balancing and failover, through the
// driver manager, against two stand-in servers of which one is really stopped.
//
// An alternate server of this driver names only a host and keeps the port of the connection, so the second server
// has to be reachable at the first one's port on another loopback address: a small relay listens there and passes
// each connection on to the second stand-in.

#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::Ge;

constexpr int rowCount = 20;
constexpr const char* query = "SELECT N, W FROM T";
constexpr const char* secondAddress = "127.0.0.2";

/// A socket descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

sockaddr_in loopback(const char* address, int port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address, &socketAddress.sin_addr) != 1) {
        throw std::runtime_error("bad address");
    }
    return socketAddress;
}

/// Listens on an address and port and passes every connection on to a server at another one, byte for byte, both
/// ways, until either side closes. Stops with the object.
class Relay {
public:
    Relay(const char* address, int port, const std::string& targetHost, int targetPort)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          target_(loopback(targetHost.c_str(), targetPort)) {
        const int on = 1;
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in own = loopback(address, port);
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
            ::listen(listener_.get(), 16) != 0 || ::pipe2(stop_.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("the relay cannot listen at ") + address);
        }
        accepting_ = std::thread([this] { accept(); });
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() {
        const char stop = 0;
        ignoreResult(::write(stop_[1], &stop, 1));
        accepting_.join();
        const std::lock_guard lock(mutex_);
        for (std::thread& pump : pumps_) {
            pump.join();
        }
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    /// The connections that it has accepted.
    int connections() const { return connections_.load(); }

private:
    static void ignoreResult(ssize_t) {}

    void accept() {
        for (;;) {
            std::array<pollfd, 2> watched{{{listener_.get(), POLLIN, 0}, {stop_[0], POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0 || watched[1].revents != 0) {
                return;
            }
            Descriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) {
                continue;
            }
            Descriptor server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(server.get(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
                continue;
            }
            ++connections_;
            const std::lock_guard lock(mutex_);
            pumps_.emplace_back(
                [this, client = std::move(client), server = std::move(server)] { pump(client.get(), server.get()); });
        }
    }

    void pump(int client, int server) const {
        char buffer[16384];
        for (;;) {
            std::array<pollfd, 3> watched{{{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0 || watched[2].revents != 0) {
                return;
            }
            for (std::size_t side = 0; side < 2; ++side) {
                if (watched[side].revents == 0) {
                    continue;
                }
                const ssize_t got = ::read(watched[side].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    return;
                }
                const int to = side == 0 ? server : client;
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t wrote = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
                    if (wrote <= 0) {
                        return;
                    }
                    sent += wrote;
                }
            }
        }
    }

    Descriptor listener_;
    sockaddr_in target_;
    std::array<int, 2> stop_{-1, -1};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::list<std::thread> pumps_;
    std::thread accepting_;
};

/// The rows that the application reads before the primary server stops.
constexpr int rowsReadFirst = 10;

/// The rows of table T as the named server holds them: N from 1 to 20, W "shared <n>" for the rows read before the
/// loss, which the framework reads again and compares on the alternate, and "<server> <n>" after them, which shows
/// where a row came from.
OracleAnswer tableOf(std::string_view server) {
    OracleAnswer answer{.sql = query, .columns = {{.name = "N", .type = 2}, {.name = "W", .type = 1, .size = 30}}};
    for (int row = 1; row <= rowCount; ++row) {
        answer.rows.push_back(
            {std::to_string(row), std::string(row <= rowsReadFirst ? "shared" : server) + " " + std::to_string(row)});
    }
    return answer;
}

/// The logons and the statement texts that a server received since the last look.
std::vector<std::string> callsOf(OracleServer& server) {
    std::vector<std::string> seen;
    for (const OracleRequest& request : server.takeRequests()) {
        if (request.kind == "call") {
            const auto sql = request.fields.find("sql");
            seen.push_back(sql != request.fields.end() ? sql->second : request.text);
        }
    }
    return seen;
}

class OracleFailover : public ::testing::Test {
protected:
    OracleFailover() {
        primary.answer(tableOf("primary"));
        alternate.answer(tableOf("alternate"));
    }

    std::string connectionString(std::string_view options) const {
        return "Driver=" + libraryFile("orawire") + ";LogonID=" + OracleServer::user +
               ";Password=" + OracleServer::password + ";LTZO=99:99;ServiceName=ORCL;HostName=" + primary.host() +
               ";PortNumber=" + std::to_string(primary.port()) + ";" + std::string(options);
    }

    /// The first column of the next row and its second after a blank, "end", or the SQLSTATEs of a fetch that is no
    /// plain success.
    static std::string next(Statement& statement) {
        const SQLRETURN result = SQLFetch(statement);
        if (result == SQL_SUCCESS) {
            return statement.text(1) + " " + statement.text(2);
        }
        if (result == SQL_NO_DATA) {
            return "end";
        }
        std::string states;
        for (const std::string& state : statement.states()) {
            states += (states.empty() ? "" : " ") + state;
        }
        return states;
    }

    /// Runs the query, reads ten rows of it from the primary server, stops that server while the rest is still to
    /// come, and reads on: the rest comes from the alternate, in order, and the connection goes on serving.
    void readAcrossTheLossOfThePrimary(Connection& connection) {
        {
            Statement statement(connection);
            ASSERT_SQL(statement, statement.execDirect(query));
            for (int row = 1; row <= rowsReadFirst; ++row) {
                ASSERT_EQ(next(statement), std::to_string(row) + " shared " + std::to_string(row));
            }
            primary.stop();
            int row = rowsReadFirst + 1;
            std::string last;
            for (std::string got = next(statement); got != "end"; got = next(statement), ++row) {
                // Rows that were already on their way when the server stopped may still be the primary's.
                ASSERT_THAT(got, ::testing::StartsWith(std::to_string(row) + " "))
                    << "the alternate received " << ::testing::PrintToString(callsOf(alternate));
                ASSERT_LE(row, rowCount);
                last = got;
            }
            EXPECT_EQ(row, rowCount + 1);
            EXPECT_EQ(last, std::to_string(rowCount) + " alternate " + std::to_string(rowCount));
        }
        EXPECT_THAT(callsOf(alternate), Contains(query));
        Statement other(connection);
        EXPECT_EQ(other.run(query).size(), static_cast<std::size_t>(rowCount));
    }

    OdbcSandbox sandbox;
    Environment environment;
    OracleServer primary;
    OracleServer alternate;
};

// With LoadBalancing the framework starts each connect at another server of the list, so connects land on both;
// without it every connect goes to the first.
TEST_F(OracleFailover, LoadBalancingSpreadsConnectsOverBothServers) {
    const Relay relay(secondAddress, primary.port(), alternate.host(), alternate.port());
    const std::string alternates = std::string("AlternateServers=(HostName=") + secondAddress + ");";
    for (const bool balancing : {true, false}) {
        SCOPED_TRACE(balancing);
        callsOf(primary);
        callsOf(alternate);
        for (int round = 0; round < 10; ++round) {
            Connection connection(environment);
            ASSERT_SQL(connection,
                       connection.connect(connectionString(alternates + (balancing ? "LoadBalancing=1" : ""))));
        }
        const auto logons = [](OracleServer& server) {
            const std::vector<std::string> seen = callsOf(server);
            return std::count(seen.begin(), seen.end(), "authPassword");
        };
        const auto atPrimary = logons(primary);
        const auto atAlternate = logons(alternate);
        EXPECT_EQ(atPrimary + atAlternate, 10);
        if (balancing) {
            EXPECT_GE(atPrimary, 2);
            EXPECT_GE(atAlternate, 2);
        } else {
            EXPECT_EQ(atPrimary, 10);
        }
    }
    EXPECT_THAT(relay.connections(), Ge(2));
}

// FailoverMode=2: a query whose server goes away in the middle of its result goes on at the alternate server with
// the next row.
TEST_F(OracleFailover, AQueryGoesOnAtTheAlternateWhenItsServerGoesAway) {
    const Relay relay(secondAddress, primary.port(), alternate.host(), alternate.port());
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString(std::string("AlternateServers=(HostName=") +
                                                               secondAddress + ");FailoverMode=2;ArraySize=60")));
    callsOf(alternate);
    readAcrossTheLossOfThePrimary(connection);
    EXPECT_GE(relay.connections(), 1);
}

// The framework reads the rows again on the alternate and compares them with those the application got: when they
// differ the result is not the one that was being read, and the fetch says so instead of going on with other rows.
TEST_F(OracleFailover, AResultThatDiffersAtTheAlternateEndsTheFetchWithCompletionUnknown) {
    OracleAnswer changed = tableOf("alternate");
    changed.rows[rowsReadFirst - 1][1] = "changed";
    alternate.answer(changed);
    const Relay relay(secondAddress, primary.port(), alternate.host(), alternate.port());
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect(connectionString(std::string("AlternateServers=(HostName=") +
                                                               secondAddress + ");FailoverMode=2;ArraySize=60")));
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(query));
        for (int row = 1; row <= rowsReadFirst; ++row) {
            ASSERT_EQ(next(statement), std::to_string(row) + " shared " + std::to_string(row));
        }
        primary.stop();
        EXPECT_EQ(next(statement), "40003");
    }
    EXPECT_THAT(callsOf(alternate), Contains(query));
    Statement other(connection);
    EXPECT_EQ(other.run(query).size(), static_cast<std::size_t>(rowCount));
}

// The same through a tnsnames.ora entry whose FAILOVER_MODE asks for SELECT failover: the reconnect walks the
// entry's addresses and takes the second.
TEST_F(OracleFailover, AnEntrysFailoverModeTakesTheQueryToItsNextAddress) {
    const std::string file = sandbox.directory().file("tnsnames.ora");
    const auto address = [](const OracleServer& server) {
        return "(ADDRESS=(PROTOCOL=TCP)(HOST=" + server.host() + ")(PORT=" + std::to_string(server.port()) + "))";
    };
    std::ofstream(file, std::ios::trunc) << "SPARE = (DESCRIPTION = (ADDRESS_LIST = " << address(primary)
                                         << address(alternate)
                                         << ")(CONNECT_DATA = (SERVICE_NAME = ORCL)"
                                            "(FAILOVER_MODE = (TYPE = SELECT)(METHOD = BASIC))))\n";
    Connection connection(environment);
    ASSERT_SQL(connection, connection.connect("Driver=" + libraryFile("orawire") + ";LogonID=" + OracleServer::user +
                                              ";Password=" + OracleServer::password +
                                              ";LTZO=99:99;ServerName=SPARE;ArraySize=60;TNSNamesFile=" + file));
    callsOf(alternate);
    readAcrossTheLossOfThePrimary(connection);
}

} // namespace
} // namespace vantorel::test
