// The part of the single-instance exchange that needs only the C library:
// where the lock and the socket live, and a later copy's hand-over. The
// window shell's facility and the program's launcher both use it; the
// launcher so that a second start hands over without loading the toolkit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <sys/un.h>

#include "korvo/result.hpp"

namespace korvo::instance {

// Wire format (host byte order, both ends are this program on this machine):
// the mark (u64), the stated length (u32), then that many bytes; the answer
// is one byte.
inline constexpr std::size_t kHeaderSize = sizeof(std::uint64_t) + sizeof(std::uint32_t);
// Start messages are a folder and a command line; anything larger is cut on
// sending and refused on receiving.
inline constexpr std::uint32_t kMaxMessage = 64 * 1024;
inline constexpr int kReplyTimeoutMs = 2000;

std::string errno_text(const std::string& what);

// The user's runtime folder, or a private folder of our own under /tmp.
Result<std::string> runtime_folder();

// The lock file and socket paths without their endings: folder/identifier.
Result<std::string> instance_base(const std::string& identifier);

bool fill_address(sockaddr_un& addr, const std::string& path);

enum class Send { Answered, NoListener, NoAnswer };

// Sends the start message to the copy listening on `socket_path` and waits
// (at most kReplyTimeoutMs) for its answer.
Send hand_over(const std::string& socket_path, std::uint64_t mark, std::span<const std::uint8_t> message);

// True when a running copy holds the lock and took the message.
bool hand_over_to_running_copy(const std::string& identifier, std::uint64_t mark,
                               std::span<const std::uint8_t> message);

}  // namespace korvo::instance
