#include "instance_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvo::instance {

namespace {

// A folder of ours only: a real directory (not a link), owned by this user,
// closed to everyone else.
bool private_folder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// The identifier as a file name: only the characters a reverse-domain name uses.
std::string file_name_of(const std::string& identifier) {
  std::string out;
  for (char c : identifier) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  return out.empty() ? "app" : out;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kReplyTimeoutMs) <= 0) return false;
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

Result<std::string> runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && private_folder(xdg)) return std::string(xdg);
  // Without a usable runtime folder: a private folder of our own under /tmp.
  std::string folder = "/tmp/kestrune-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error{errno_text("cannot create " + folder)};
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return Error{errno_text("cannot inspect " + folder)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return Error{folder + " is not a folder of this user; refusing to use it"};
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return Error{errno_text("cannot protect " + folder)};
  return folder;
}

Result<std::string> instance_base(const std::string& identifier) {
  auto folder = runtime_folder();
  if (!folder) return folder.error();
  return *folder + "/" + file_name_of(identifier);
}

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

Send hand_over(const std::string& path, std::uint64_t mark, std::span<const std::uint8_t> message) {
  sockaddr_un addr;
  if (!fill_address(addr, path)) return Send::NoListener;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Send::NoListener;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS && errno != EAGAIN) {
    close(fd);
    return Send::NoListener;
  }
  auto stated = static_cast<std::uint32_t>(std::min<std::size_t>(message.size(), kMaxMessage));
  std::vector<std::uint8_t> packet(kHeaderSize + stated);
  std::memcpy(packet.data(), &mark, sizeof mark);
  std::memcpy(packet.data() + sizeof mark, &stated, sizeof stated);
  std::memcpy(packet.data() + kHeaderSize, message.data(), stated);
  Send result = Send::NoAnswer;
  if (write_all(fd, packet.data(), packet.size())) {
    pollfd p{fd, POLLIN, 0};
    std::uint8_t ack = 0;
    if (poll(&p, 1, kReplyTimeoutMs) > 0 && recv(fd, &ack, 1, 0) == 1) result = Send::Answered;
  }
  close(fd);
  return result;
}

bool hand_over_to_running_copy(const std::string& identifier, std::uint64_t mark,
                               std::span<const std::uint8_t> message) {
  auto base = instance_base(identifier);
  if (!base) return false;
  // Only a copy that holds the lock is asked; a free lock means none runs.
  int lock_fd = open((*base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lock_fd < 0) return false;
  bool held = flock(lock_fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(lock_fd);
  return held && hand_over(*base + ".sock", mark, message) == Send::Answered;
}

}  // namespace korvo::instance
