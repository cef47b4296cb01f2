#pragma once

#include "support/auth/security_services.h"
#include "tests/harness/child_process.h"
#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// A running gss_acceptor.py.
class GssAcceptor {
public:
    explicit GssAcceptor(const std::string& mechanism, const std::vector<std::string>& variables = {})
        : process_({python(), sourceDirectory() / "tests/support/auth/gss_acceptor.py", mechanism}, variables) {}

    std::string ask(const std::string& request, ByteView argument) {
        process_.write(request + " " + hexFromBytes(argument) + "\n");
        return process_.readLine();
    }

    /// Runs the whole exchange. Gives the client's name as the acceptor knows it, "refused" or "client failed".
    std::string authenticate(ZoSecurityServices& client) {
        std::vector<std::byte> serverToken, output(65535);
        std::string verdict;
        SecurityStep step;
        do {
            if (failed(client.getSecurityToken(serverToken, output, step))) {
                return "client failed";
            }
            if (step.outputLength != 0) {
                const std::string answer = ask("accept", ByteView(output).first(step.outputLength));
                if (answer == "refused") {
                    return answer;
                }
                serverToken = bytesFromHex(answer.substr(0, answer.find(' ')));
                verdict = answer.substr(answer.find(' ') + 1);
            }
        } while (step.continueNeeded);
        return verdict;
    }

private:
    ChildProcess process_;
};

} // namespace vantorel::test
