/* The baseline of bench/wine_handover.py: a Windows program (GUI subsystem)
   that starts, touches user32 the way every windowed program does, and
   ends with 0. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  MSG msg;
  PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);
  return 0;
}
