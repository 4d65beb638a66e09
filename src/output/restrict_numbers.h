// Which of a restricted user's two numbers go to RESTRICT.CBV, and what the Phone line then says.
// By default both, as the BBS's own tools add them: blank ones as lines of 12 spaces, and numbers
// the list already holds again. With REPEATS=NO a number goes in only when it is not blank and
// the list holds no line equal to it (trailing spaces aside), nor has this run added it; the list
// is read whole once at the start and, under each append's lock, again from where it was known to
// end. With KNOWN=YES a number that TESSIVAR.OK names never goes in.
#pragma once

#include <functional>
#include <string_view>

namespace tessivar {

struct RunResources;
struct RunState;

/// The Phone line's endings.
inline constexpr std::string_view kAddedEnding = " (Added to RESTRICT.CBV)";
inline constexpr std::string_view kWouldBeAddedEnding = " (Would be added to RESTRICT.CBV)";
inline constexpr std::string_view kAlreadyThereEnding = " (Already in RESTRICT.CBV)";
inline constexpr std::string_view kNoNumberEnding = " (No number to add)";

/// REPEATS=NO, at the start of a run that may add to the list: reads the list whole where the
/// appends will find it (a missing one holds nothing).
void ReadRestrictListAtStart(RunState& state, RunResources& resources);

/// The restrict rule held for the examined user: his numbers go to the list as the keys say
/// (--dry-run: the list is checked and left as it is). `phone_line` gets the Phone line's ending
/// and writes the line out; it is called once the list is locked and read, before it changes,
/// and the lock is let go after the numbers are in. LOG=YES: the user's log line follows.
void RestrictExaminedUser(RunState& state, RunResources& resources,
                          const std::function<void(std::string_view ending)>& phone_line);

}  // namespace tessivar
