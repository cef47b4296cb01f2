#pragma once

#include <utility>

namespace vantorel {

/// A static object whose destructor never runs, for what other threads may still be using while the process exits.
template <typename Object>
class NeverDestroyed {
public:
    template <typename... Arguments>
    explicit NeverDestroyed(Arguments&&... arguments) : object_(std::forward<Arguments>(arguments)...) {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() {}

    [[nodiscard]] Object& get() { return object_; }

private:
    union {
        Object object_;
    };
};

} // namespace vantorel
