// A move-only owner of one GObject reference, so that every reference the
// GTK backend takes is released exactly once.
#pragma once

#include <glib-object.h>

#include <utility>

template <typename T>
class ORVGObject {
 public:
  ORVGObject() = default;
  // Takes over one reference that the caller holds.
  explicit ORVGObject(T* object) : object_(object) {}
  ~ORVGObject() { reset(); }
  ORVGObject(ORVGObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ORVGObject& operator=(ORVGObject&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ORVGObject(const ORVGObject&) = delete;
  ORVGObject& operator=(const ORVGObject&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference back to the caller.
  T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};
