// Signals that ask a program to end (SIGTERM from the desktop or the system at log-out, SIGINT
// from Ctrl+C in a terminal, SIGHUP when that terminal goes away) close the game as closing its
// window does: the run ends through the normal shut-down, which writes the save file. A second
// such signal ends the program at once, so a run that cannot finish can still be stopped.
#include <csignal>

#include "platform/platform_internal.h"

namespace {

volatile std::sig_atomic_t g_closeSignal = 0;

extern "C" void onCloseSignal(int signal) { g_closeSignal = signal; }

}  // namespace

void watchCloseSignals() {
  g_closeSignal = 0;
  struct sigaction action {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool closeSignalReceived() { return g_closeSignal != 0; }
