#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel {

/// What a call that returned SQL_STILL_EXECUTING needs in order to go on.
///
/// A driver hook that cannot finish calls `suspend` and succeeds. On the way out every level that is called again later
/// pushes a frame of a type of its own; on the way back in, the outermost level pops first. The hook calls `resume`
/// when its work is done.
class ResumeStack {
public:
    bool isSuspended() const { return suspended_.load(std::memory_order_relaxed); }
    void suspend() { suspended_ = true; }
    void resume() { suspended_ = false; }

    template <typename Frame>
    void push(Frame frame) {
        frames_.push_back(std::make_unique<Holder<Frame>>(std::move(frame)));
    }

    /// The level's frame when a suspended call is being taken up again; nothing on a fresh call.
    template <typename Frame>
    std::optional<Frame> pop() {
        if (!isSuspended() || frames_.empty()) [[likely]] {
            return std::nullopt;
        }
        auto* const holder = dynamic_cast<Holder<Frame>*>(frames_.back().get());
        if (holder == nullptr) {
            return std::nullopt;
        }
        std::optional<Frame> frame(std::move(holder->frame));
        frames_.pop_back();
        return frame;
    }

    /// Gives up a suspended call, which a failure ends wherever it was.
    void abandon() {
        suspended_ = false;
        frames_.clear();
    }

private:
    struct AnyFrame {
        virtual ~AnyFrame() = default;
    };

    template <typename Frame>
    struct Holder final : AnyFrame {
        explicit Holder(Frame kept) : frame(std::move(kept)) {}
        Frame frame;
    };

    /// SQLCancel reads it from another thread.
    std::atomic<bool> suspended_ = false;
    std::vector<std::unique_ptr<AnyFrame>> frames_;
};

} // namespace vantorel
