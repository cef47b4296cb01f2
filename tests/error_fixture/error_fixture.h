#pragma once

#include "support/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace vantorel {

inline void PrintTo(MessageId message, std::ostream* out) {
    *out << message.number();
}

inline void PrintTo(Status status, std::ostream* out) {
    *out << (failed(status) ? "Failed" : "Ok");
}

} // namespace vantorel

namespace vantorel::test {

/// The calling thread's error list for a scope, with a catalog that holds the texts of every room.
/// The accessors give the records in order, behind the out-of-memory record if there is one; texts are UTF-8.
class CapturedErrors : public PrivateErrorList {
public:
    CapturedErrors();
    ~CapturedErrors() override;

    std::vector<MessageId> numbers() const;
    std::vector<std::string> states() const;
    std::vector<std::string> texts() const;

    /// Everything on one line, for the message of a failed assertion.
    std::string describe() const;

private:
    std::vector<const ZoError*> allRecords() const;
};

class ErrorTest : public ::testing::Test {
protected:
    CapturedErrors errors;
};

} // namespace vantorel::test
