#pragma once

namespace vantorel {

/// The outcome of an operation. A failure has left its reason on the calling thread's error list; a warning is on
/// that list too, and leaves the outcome `Ok`.
enum class [[nodiscard]] Status{Ok, Failed};

[[nodiscard]] constexpr bool failed(Status status) {
    return status != Status::Ok;
}

[[nodiscard]] constexpr bool succeeded(Status status) {
    return status == Status::Ok;
}

/// Drops an outcome on purpose, where the caller has nothing better to do after a failure than to go on.
template <typename Outcome>
constexpr void ignoreOutcome(const Outcome&) {}

} // namespace vantorel

/// Leaves the function with the outcome of a step that failed. It serves every outcome type that has a `failed`.
#define RETURN_IF_FAILED(step)                                                                                         \
    do {                                                                                                               \
        if (const auto stepOutcome = (step); failed(stepOutcome)) [[unlikely]] {                                       \
            return stepOutcome;                                                                                        \
        }                                                                                                              \
    } while (false)
