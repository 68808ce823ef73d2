// A key that only one class can make (the way SerenityOS's Badge works): a
// function that takes Badge<T> can be called only by code that T gives one.
#pragma once

namespace korvo {

template <class T>
class Badge {
  friend T;
  constexpr Badge() = default;
};

}  // namespace korvo
