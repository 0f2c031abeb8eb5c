#pragma once
#include <cstddef>
#include <utility>

namespace stage {

/// Base of every reference-counted engine object. The count starts at zero; RefPtr owns.
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref() = default;

    /// Adds one owner.
    void retain() const { ++refCount_; }
    /// Drops one owner; the object deletes itself when the last one goes.
    void release() const {
        if (--refCount_ == 0) {
            delete this;
        }
    }
    /// Current number of owners.
    int referenceCount() const { return refCount_; }

private:
    mutable int refCount_ = 0;
};

/// Intrusive owning pointer to a Ref-derived object.
template <class T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) {
        if (p_) {
            p_->retain();
        }
    }
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U> RefPtr(const RefPtr<U>& o) : RefPtr(static_cast<T*>(o.get())) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    /// Drops ownership (possibly deleting the object).
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->release();
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const RefPtr& a, const T* b) { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

/// Creates a T and hands it to a RefPtr.
template <class T, class... Args> RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace stage
