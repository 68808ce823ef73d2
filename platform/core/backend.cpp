#include "korvo/backend.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvo::backend {

std::vector<std::string> Backend::command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto nul = all.find('\0', start);
    if (nul == std::string::npos) nul = all.size();
    args.push_back(all.substr(start, nul - start));
    start = nul + 1;
  }
  return args;
}

std::optional<std::string> Backend::working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

}  // namespace korvo::backend
