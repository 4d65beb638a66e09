#include "platform/os/run_acts.h"

#include "platform/os/syscalls.h"

namespace tessivar {

namespace {

// One count for the process, as there is one table: the acts are those of the run, whichever
// layer makes them.
uint64_t g_acts = 0;

}  // namespace

void NoteRunAct() {
  ++g_acts;
}

uint64_t RunActs() {
  return g_acts;
}

void OpenQuietSpan(QuietSpan& span) {
  span.open = true;
  span.acts = g_acts;
  span.until_ns = Sys().monotonic_ns() + kQuietSpanNs;
}

bool StillQuiet(const QuietSpan& span) {
  return span.open && span.acts == g_acts && Sys().monotonic_ns() < span.until_ns;
}

}  // namespace tessivar
