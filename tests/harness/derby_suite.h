#pragma once

#include "tests/harness/derby_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantorel::test {

/// The tests of a suite share one Derby, started for the suite; each is skipped where Derby is not installed.
class DerbySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!DerbyServer::missing()) {
            derby_ = std::make_unique<DerbyServer>();
        }
    }
    static void TearDownTestSuite() { derby_.reset(); }

    void SetUp() override {
        if (const auto reason = DerbyServer::missing()) {
            GTEST_SKIP() << *reason;
        }
    }

    static inline std::unique_ptr<DerbyServer> derby_;
};

} // namespace vantorel::test
