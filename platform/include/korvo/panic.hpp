// A panic is a fatal stop. It travels as an exception to the nearest boundary
// (a thread join, a backend callback, program_main), which prints
//   thread '<name>' panicked: <message>
// on standard error and ends the process with exit code 101.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "korvo/result.hpp"

namespace korvo {

inline constexpr int kPanicExitCode = 101;

class Panic : public std::runtime_error {
 public:
  explicit Panic(std::string message) : std::runtime_error(std::move(message)) {}
};

[[noreturn]] void panic(std::string message);

// expect(result, "text"): the value, or a panic "text: <error>".
template <class T>
T expect(Result<T> result, std::string_view message) {
  if (!result) panic(std::string(message) + ": " + result.error().message);
  return std::move(result).value();
}
inline void expect(Status status, std::string_view message) {
  if (!status) panic(std::string(message) + ": " + status.error().message);
}
template <class T>
T unwrap(Result<T> result) {
  return expect(std::move(result), "called `Result::unwrap()` on an `Err` value");
}

// Writes the panic report of the current thread to standard error.
void report_panic(const Panic& p);
// Reports the panic and ends the process with exit code 101.
[[noreturn]] void fatal_stop(const Panic& p);

// Names the calling thread for panic reports and the system.
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

}  // namespace korvo
