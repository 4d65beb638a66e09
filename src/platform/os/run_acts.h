// What the run has done that another program could see, counted, and the span after a look at
// the files in which nothing of the kind has happened.
//
// Another program can order a change it makes against the run only through what the run does
// that it can see: a write (to a file or the terminal), an open that may create or write a file,
// a cut, a lock taken or given up, a close. Between two such acts nothing it can see tells it
// whether the run looked at the files just after the earlier act or just before the later one.
// So an answer that a look gave (the change watch's "nothing changed", the held user file's
// status) is still the answer while no act has followed it, for a short while: a look asked
// again inside that span may take the earlier one's answer. The span is also bounded in time,
// so that a long stretch of the run without output still looks at the files as they are now and
// then.
//
// The callers that act through the system-call table (platform/files/files.cc, the standard
// output and error in platform/process/host.cc) count each act (NoteRunAct).
#pragma once

#include <cstdint>

namespace tessivar {

/// Counts one act of the run that another program could see.
void NoteRunAct();

/// The number of acts counted so far in this process.
uint64_t RunActs();

/// How long a look's answer may stand without an act: a millisecond.
inline constexpr int64_t kQuietSpanNs = 1'000'000;

/// The span after one look at the files, while its answer stands.
struct QuietSpan {
  bool open = false;
  uint64_t acts = 0;     ///< RunActs() when the look was made
  int64_t until_ns = 0;  ///< the monotonic clock's time at which the span ends
};

/// Opens `span` now: its answer holds until the next act, or for kQuietSpanNs at most.
void OpenQuietSpan(QuietSpan& span);

/// True when `span` is open, no act has followed it and its time has not run out.
bool StillQuiet(const QuietSpan& span);

/// Ends `span`: the next look asks again.
inline void EndQuietSpan(QuietSpan& span) {
  span.open = false;
}

}  // namespace tessivar
