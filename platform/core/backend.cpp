#include "korvo/backend.hpp"

#include "korvo/process.hpp"

namespace korvo::backend {

std::vector<std::string> Backend::command_line() { return process::command_line(); }

std::optional<std::string> Backend::working_directory() { return process::working_directory(); }

}  // namespace korvo::backend
