/* What a second start would cost if the hand-over ran before the GTK and
 * web-engine libraries are loaded: a libc-only process that sends the start
 * message to the running copy the way the program does (mark, stated length,
 * bytes) and ends with 0 on its final answer, 1 without one. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

int main(int argc, char** argv) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime) return 1;
  struct sockaddr_un addr = {0};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/com.kestrune.app.sock", runtime);
  char text[4096];
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  size_t n = (size_t)snprintf(text, sizeof text, "%s", cwd);
  for (int i = 0; i < argc && n < sizeof text; ++i) n += (size_t)snprintf(text + n, sizeof text - n, "|%s", argv[i]);
  if (n >= sizeof text) n = sizeof text - 1;
  text[n++] = 0;
  unsigned char packet[sizeof text + 12];
  uint64_t mark = 1542;
  uint32_t stated = (uint32_t)n;
  memcpy(packet, &mark, 8);
  memcpy(packet + 8, &stated, 4);
  memcpy(packet + 12, text, n);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return 1;
  if (send(fd, packet, 12 + n, MSG_NOSIGNAL) != (ssize_t)(12 + n)) return 1;
  /* The running copy answers 2 when it has the message, 1 once handled. */
  struct pollfd p = {fd, POLLIN, 0};
  unsigned char ack = 0;
  while (ack != 1)
    if (poll(&p, 1, 5000) <= 0 || recv(fd, &ack, 1, 0) != 1) return 1;
  close(fd);
  return 0;
}
