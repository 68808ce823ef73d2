#include "single_instance.hpp"

namespace korvo::win32 {

// Until the exchange exists every start is the first copy.
Result<backend::InstanceAnswer> single_instance_acquire(const std::string&, std::span<const std::uint8_t>,
                                                        InstanceMessageHandler) {
  return backend::InstanceAnswer{};
}

void single_instance_release() {}

}  // namespace korvo::win32
