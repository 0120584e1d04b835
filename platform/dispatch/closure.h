// Closure: a move-only callable taking no arguments, the unit of work posted to queues.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace dispatch {

class Closure {
 public:
  Closure() = default;
  // Excluding Closure itself keeps this template from catching a Closure argument, so moves go
  // through the move constructor rather than wrapping one Closure inside another.
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Closure>>>
  Closure(F&& f) : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}
  Closure(Closure&&) noexcept = default;
  Closure& operator=(Closure&&) noexcept = default;

  // False when default-constructed or moved from.
  explicit operator bool() const { return impl_ != nullptr; }
  // Precondition: the closure is non-empty.
  void operator()() { impl_->call(); }

 private:
  // Type erasure: Model<F> holds the decayed callable, and call() forwards through the virtual
  // interface.
  struct Concept {
    virtual ~Concept() = default;
    virtual void call() = 0;
  };
  template <typename F>
  struct Model : Concept {
    explicit Model(F&& f) : f(std::move(f)) {}
    explicit Model(const F& f) : f(f) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Concept> impl_;
};

}  // namespace dispatch
