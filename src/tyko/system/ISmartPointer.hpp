// Intrusive reference counting shared by every long-lived library object.
//
// A factory hands out objects with a count of 0; a holder takes one with
// use() and gives it up with forget(), and the forget() that brings the count
// to 0 or below destroys the object. ISmartPointer is a virtual base of every
// counted interface so that an object implementing several of them still has
// one count.
#pragma once

#include <atomic>
#include <cstdint>

namespace tyko::core::system {

class ISmartPointer {
public:
    virtual ~ISmartPointer() = default;
    virtual void use() = 0;
    virtual void forget() = 0;
};

class SmartPointer : public virtual ISmartPointer {
public:
    SmartPointer() = default;
    // A copy is a new object: it starts with its own count of 0.
    SmartPointer(const SmartPointer&) : ISmartPointer() {}
    SmartPointer& operator=(const SmartPointer&) { return *this; }
    ~SmartPointer() override = default;

    void use() override { counter_.fetch_add(1, std::memory_order_relaxed); }

    void forget() override {
        // The decision to destroy comes from this very decrement, so exactly
        // one forget() among concurrent ones deletes the object.
        if (counter_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
            delete this;
        }
    }

    std::int32_t getRefCount() const { return counter_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> counter_{0};
};

// Replaces the counted pointer held in `field` by `value`. The new object is
// taken before the old one is released, so replacing a pointer by one that
// only the old object kept alive is safe.
template <typename T, typename U>
void setCounted(T*& field, U* value) {
    if (field == value) {
        return;
    }
    if (value != nullptr) {
        value->use();
    }
    T* old = field;
    field = value;
    if (old != nullptr) {
        old->forget();
    }
}

// Holds one counted reference for the lifetime of a scope or a member.
template <typename T>
class LocalCounted {
public:
    explicit LocalCounted(T* ptr = nullptr) { setCounted(ptr_, ptr); }
    ~LocalCounted() { setCounted(ptr_, static_cast<T*>(nullptr)); }
    LocalCounted(const LocalCounted& other) { setCounted(ptr_, other.ptr_); }
    LocalCounted& operator=(const LocalCounted& other) {
        setCounted(ptr_, other.ptr_);
        return *this;
    }
    LocalCounted& operator=(T* ptr) {
        setCounted(ptr_, ptr);
        return *this;
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

}  // namespace tyko::core::system
