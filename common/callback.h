// A handler to call later: what a control's event, the archive locator or
// the status report holds. Unlike std::function it never allocates and has
// no manager to copy or destroy what it holds: it takes only small callables
// that are copied as bytes (a lambda capturing `this` or a few pointers and
// references, a function pointer). Each std::function type also costs the
// engine, copied into every program made, its manager code per handler.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

template <typename Signature>
class Callback;

template <typename Result, typename... Arguments>
class Callback<Result(Arguments...)> {
 public:
  Callback() = default;
  Callback(std::nullptr_t) {}

  template <typename Function,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Function>, Callback> &&
                                        std::is_invocable_r_v<Result, Function&, Arguments...>>>
  Callback(Function function) {
    static_assert(sizeof(Function) <= sizeof(storage_) && alignof(Function) <= alignof(void*),
                  "a callback holds at most three pointers");
    static_assert(std::is_trivially_copyable_v<Function> && std::is_trivially_destructible_v<Function>,
                  "a callback holds only what is copied as bytes");
    ::new (static_cast<void*>(storage_)) Function(function);
    call_ = [](void* storage, Arguments... arguments) -> Result {
      return (*static_cast<Function*>(storage))(std::forward<Arguments>(arguments)...);
    };
  }

  explicit operator bool() const { return call_ != nullptr; }

  Result operator()(Arguments... arguments) const {
    return call_(storage_, std::forward<Arguments>(arguments)...);
  }

 private:
  // Left as it comes until a callable is put in it: it is read only through
  // call_, which is set with it, and the windows construct dozens of empty
  // handlers, whose zeroed storage cost the x86 engine 0.6 KB of stores.
  alignas(void*) mutable unsigned char storage_[3 * sizeof(void*)];
  Result (*call_)(void*, Arguments...) = nullptr;
};
