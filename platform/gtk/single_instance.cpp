// One running copy per user: a lock file and a Unix socket in the user's
// runtime folder.
//
// The copy that takes the lock (flock) is the running copy and listens on the
// socket; a later copy finds the lock taken, connects, sends its start
// message and waits for the one-byte answer that says the running copy has
// handled it. The kernel drops the lock of a copy that dies, so a stale socket
// is recognised by a free lock and taken over; a copy that holds the lock but
// does not answer in time is given up on, and the new copy starts on its own.
//
// The wire format and the later copy's side are in
// platform/linux/instance_client.hpp. Only peers running as the same user
// are served.
#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "gtk_internal.hpp"
#include "instance_client.hpp"
#include "korvo/second_start.hpp"

namespace korvo::gtk {
namespace {

using OnMessage = std::function<void(std::uint64_t, std::span<const std::uint8_t>, std::uint32_t)>;
using namespace korvo::instance;

constexpr guint kReadTimeoutMs = 2000;
// A running copy has the lock a moment before its socket listens.
constexpr int kConnectRetryMs = 500;
constexpr int kConnectStepMs = 10;

// --- the running copy ---------------------------------------------------------

struct Connection {
  int fd = -1;
  guint io_source = 0;
  guint timeout_source = 0;
  std::vector<std::uint8_t> buffer;
};

struct Instance {
  int lock_fd = -1;
  int listen_fd = -1;
  guint listen_source = 0;
  std::string socket_path;
  OnMessage on_message;
  std::map<int, Connection> connections;
};

Instance& instance() {
  static Instance i;
  return i;
}

void drop_connection(int fd) {
  auto& inst = instance();
  auto it = inst.connections.find(fd);
  if (it == inst.connections.end()) return;
  if (it->second.io_source) g_source_remove(it->second.io_source);
  if (it->second.timeout_source) g_source_remove(it->second.timeout_source);
  close(fd);
  inst.connections.erase(it);
}

// Reads what has arrived; once the whole message is there, hands it to the
// program on this (the main) thread and answers.
gboolean on_readable(gint fd, GIOCondition, gpointer) {
  auto& inst = instance();
  auto it = inst.connections.find(fd);
  if (it == inst.connections.end()) return G_SOURCE_REMOVE;
  auto& c = it->second;
  std::uint8_t chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      c.buffer.insert(c.buffer.end(), chunk, chunk + n);
      if (c.buffer.size() > kHeaderSize + kMaxMessage) break;  // too much: drop
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    break;  // end of stream or error: judged below
  }
  std::uint64_t mark = 0;
  std::uint32_t stated = 0;
  if (c.buffer.size() >= kHeaderSize) {
    std::memcpy(&mark, c.buffer.data(), sizeof mark);
    std::memcpy(&stated, c.buffer.data() + sizeof mark, sizeof stated);
  }
  bool header = c.buffer.size() >= kHeaderSize;
  if (header && stated > kMaxMessage) {
    c.io_source = 0;
    drop_connection(fd);
    return G_SOURCE_REMOVE;
  }
  if (!header || c.buffer.size() < kHeaderSize + stated) {
    // More to come, unless the peer is gone.
    char probe;
    ssize_t peek = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peek == 0 || (peek < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c.io_source = 0;
      drop_connection(fd);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  std::vector<std::uint8_t> bytes(c.buffer.begin() + kHeaderSize, c.buffer.begin() + kHeaderSize + stated);
  c.io_source = 0;
  if (c.timeout_source) g_source_remove(c.timeout_source);
  c.timeout_source = 0;
  auto cb = inst.on_message;
  if (cb) guarded([&] { cb(mark, bytes, stated); });
  const std::uint8_t ack = 1;
  (void)!send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  drop_connection(fd);
  return G_SOURCE_REMOVE;
}

gboolean on_read_timeout(gpointer data) {
  int fd = GPOINTER_TO_INT(data);
  auto& inst = instance();
  if (auto it = inst.connections.find(fd); it != inst.connections.end()) it->second.timeout_source = 0;
  drop_connection(fd);
  return G_SOURCE_REMOVE;
}

gboolean on_incoming(gint listen_fd, GIOCondition, gpointer) {
  auto& inst = instance();
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
      close(fd);
      continue;
    }
    Connection c;
    c.fd = fd;
    c.io_source = g_unix_fd_add(fd, G_IO_IN, on_readable, nullptr);
    c.timeout_source = g_timeout_add(kReadTimeoutMs, on_read_timeout, GINT_TO_POINTER(fd));
    inst.connections[fd] = std::move(c);
  }
  return G_SOURCE_CONTINUE;
}

Status listen_on(Instance& inst) {
  unlink(inst.socket_path.c_str());  // a socket left by a copy that died
  sockaddr_un addr;
  if (!fill_address(addr, inst.socket_path)) return Error{"socket path too long: " + inst.socket_path};
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{errno_text("socket")};
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || listen(fd, 16) != 0) {
    auto e = Error{errno_text("cannot listen on " + inst.socket_path)};
    close(fd);
    return e;
  }
  inst.listen_fd = fd;
  inst.listen_source = g_unix_fd_add(fd, G_IO_IN, on_incoming, nullptr);
  return {};
}

bool try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

Result<backend::InstanceRole> single_instance_acquire(const std::string& identifier,
                                                      std::span<const std::uint8_t> message, OnMessage on_message) {
  auto& inst = instance();
  if (inst.lock_fd >= 0) return backend::InstanceRole::First;
  auto base_path = instance_base(identifier);
  if (!base_path) return base_path.error();
  const std::string& base = *base_path;
  const std::string lock_path = base + ".lock";
  inst.socket_path = base + ".sock";

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return Error{errno_text("cannot open " + lock_path)};

  auto become_first = [&]() -> Result<backend::InstanceRole> {
    inst.lock_fd = lock_fd;
    inst.on_message = std::move(on_message);
    if (auto s = listen_on(inst); !s) {
      single_instance_release();
      return s.error();
    }
    return backend::InstanceRole::First;
  };

  if (try_lock(lock_fd)) return become_first();

  // Another copy holds the lock: hand over, or find out that it is gone.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectRetryMs);
  for (;;) {
    switch (hand_over(inst.socket_path, kSecondStartMark, message)) {
      case Send::Answered:
        close(lock_fd);
        return backend::InstanceRole::HandedOver;
      case Send::NoAnswer:
        // It holds the lock but does not answer: hung, or busy for too long.
        if (try_lock(lock_fd)) return become_first();
        close(lock_fd);
        return backend::InstanceRole::NoPeer;
      case Send::NoListener:
        if (try_lock(lock_fd)) return become_first();  // the holder died
        if (std::chrono::steady_clock::now() >= deadline) {
          close(lock_fd);
          return backend::InstanceRole::NoPeer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kConnectStepMs));
    }
  }
}

void single_instance_release() {
  auto& inst = instance();
  while (!inst.connections.empty()) drop_connection(inst.connections.begin()->first);
  if (inst.listen_source) g_source_remove(inst.listen_source);
  inst.listen_source = 0;
  if (inst.listen_fd >= 0) {
    close(inst.listen_fd);
    unlink(inst.socket_path.c_str());
  }
  inst.listen_fd = -1;
  if (inst.lock_fd >= 0) close(inst.lock_fd);  // closing releases the lock
  inst.lock_fd = -1;
  inst.on_message = nullptr;
}

}  // namespace korvo::gtk
