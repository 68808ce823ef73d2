// The program's front door on Linux. A second start only has to hand its
// start message to the running copy, which takes a few milliseconds, while
// loading the window toolkit and the web engine takes far longer; so this
// small program tries the hand-over first and otherwise becomes the shell
// (kestrune-shell beside it), which does the whole start-up, the
// single-instance check included.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app_context.hpp"
#include "instance_client.hpp"
#include "korvo/second_start.hpp"

int main(int argc, char** argv) {
  namespace instance = korvo::instance;
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  auto message = korvo::encode_second_start(ec ? std::string() : cwd.string(), args);
  auto result = instance::hand_over_to_running_copy(std::string(kestrune::kIdentifier), korvo::kSecondStartMark, message);
  switch (result.outcome) {
    case instance::Outcome::HandedOver:
      return 0;
    case instance::Outcome::Stopped:
    case instance::Outcome::NoAnswer:
      std::fprintf(stderr, "%s\n", instance::unavailable_text(result).c_str());
      return korvo::kRunningCopyUnavailableExit;
    case instance::Outcome::NoCopy:
    case instance::Outcome::Unreachable:
      break;
  }

  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "kestrune: cannot find the program's folder: %s\n", ec.message().c_str());
    return 127;
  }
  const std::string shell = (self.parent_path() / "kestrune-shell").string();
  execv(shell.c_str(), argv);
  std::perror(("kestrune: cannot start " + shell).c_str());
  return 127;
}
