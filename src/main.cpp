#include "app_context.hpp"
#include "korvo/thread.hpp"
#include "shell.hpp"

int main() {
  // The front program starts this one by exec, which names the process
  // after the executable file ("kestrune-shell"); it keeps the program's
  // own name, the one `pgrep -x kestrune` and `killall kestrune` look for.
  korvo::set_process_name(kestrune::kPackageName);
  return kestrune::program_main();
}
