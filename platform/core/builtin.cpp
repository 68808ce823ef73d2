#include "korvo/app.hpp"
#include "korvo/detail/records.hpp"

namespace korvo::detail {

bool handle_builtin_command(App&, std::string_view, std::string_view, CommandCall&) { return false; }

}  // namespace korvo::detail
