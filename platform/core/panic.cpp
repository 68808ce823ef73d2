#include "korvo/panic.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvo {

namespace {
thread_local std::string thread_name = "main";
}

void panic(std::string message) { throw Panic(std::move(message)); }

void set_current_thread_name(std::string name) {
  // The system keeps at most 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  thread_name = std::move(name);
}

const std::string& current_thread_name() { return thread_name; }

void report_panic(const Panic& p) {
  std::string line = "thread '" + thread_name + "' panicked: " + p.what() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal_stop(const Panic& p) {
  report_panic(p);
  std::_Exit(kPanicExitCode);
}

}  // namespace korvo
