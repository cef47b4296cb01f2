#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantorel {

class ZoDataConverter;
class ZoDataSink;
class ZoDataSource;

/// Where pooled streaming objects go when their handles end. It keeps an object whose `prepareToCache` succeeds, or
/// lets it die. A converter's `prepareToCache` ends the handles of its source and sink, so these calls can nest.
class StreamRecycler {
public:
    virtual void recycle(std::unique_ptr<ZoDataSource> source) noexcept = 0;
    virtual void recycle(std::unique_ptr<ZoDataSink> sink) noexcept = 0;
    virtual void recycle(std::unique_ptr<ZoDataConverter> converter) noexcept = 0;

protected:
    ~StreamRecycler() = default;
};

/// Holds a source, a sink or a converter, and knows what becomes of it in the end: a borrowed one is left alone, an
/// owned one is deleted, and a pooled one goes back to its pool.
template <typename Object>
class StreamHandle {
public:
    StreamHandle() = default;

    /// Borrows the object, which must outlive its use through the handle.
    StreamHandle(Object& borrowed) : object_(&borrowed) {}

    /// Owns the object. The recycler, if there is one, must outlive the handle.
    template <std::derived_from<Object> Derived>
    StreamHandle(std::unique_ptr<Derived> owned, StreamRecycler* recycler = nullptr)
        : object_(owned.release()), recycler_(recycler), owned_(true) {}

    template <std::derived_from<Object> Derived>
    StreamHandle(StreamHandle<Derived>&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), recycler_(other.recycler_), owned_(other.owned_) {}

    StreamHandle(StreamHandle&& other) noexcept { swap(other); }

    StreamHandle& operator=(StreamHandle&& other) noexcept {
        StreamHandle(std::move(other)).swap(*this);
        return *this;
    }

    ~StreamHandle() { reset(); }

    void reset() noexcept {
        Object* object = std::exchange(object_, nullptr);
        if (object == nullptr || !owned_) {
            return;
        }
        std::unique_ptr<Object> owned(object);
        if (recycler_ != nullptr) {
            recycler_->recycle(std::move(owned));
        }
    }

    void swap(StreamHandle& other) noexcept {
        std::swap(object_, other.object_);
        std::swap(recycler_, other.recycler_);
        std::swap(owned_, other.owned_);
    }

    /// The same hold on the object under its real class, which the caller knows from its kind.
    template <std::derived_from<Object> Derived>
    [[nodiscard]] StreamHandle<Derived> as() && {
        StreamHandle<Derived> derived;
        derived.object_ = static_cast<Derived*>(std::exchange(object_, nullptr));
        derived.recycler_ = recycler_;
        derived.owned_ = owned_;
        return derived;
    }

    /// Sends an owned object to another pool, or with null to none.
    void setRecycler(StreamRecycler* recycler) { recycler_ = recycler; }

    [[nodiscard]] bool isBorrowed() const { return object_ != nullptr && !owned_; }
    [[nodiscard]] Object* get() const { return object_; }
    Object* operator->() const { return object_; }
    Object& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    template <typename Other>
    friend class StreamHandle;

    Object* object_ = nullptr;
    StreamRecycler* recycler_ = nullptr;
    bool owned_ = false;
};

using SourceHandle = StreamHandle<ZoDataSource>;
using SinkHandle = StreamHandle<ZoDataSink>;
using ConverterHandle = StreamHandle<ZoDataConverter>;

} // namespace vantorel
