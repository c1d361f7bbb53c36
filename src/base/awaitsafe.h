#pragma once

#include <type_traits>

namespace quenmoss {

// g++ 12 destroys a braced aggregate temporary twice when it is built inside a
// co_await expression (`co_await store.save(State{...})`). A type that awaited calls
// take by value is therefore either trivially destructible or no aggregate at all: a
// declared constructor turns that call into a compile error instead of a double free.
template <typename T>
concept AwaitSafeArgument = !std::is_aggregate_v<T> || std::is_trivially_destructible_v<T>;

} // namespace quenmoss
