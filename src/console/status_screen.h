// The fixed 80x25 status screen: its frame and every element written in place while the run goes
// on. Nothing scrolls; each element is overwritten in place by its next value.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen/console.h"

namespace tessivar {

/// Clears the screen in the start-up colours; the top rules and title (rows 1-3), the panel rules
/// at rows 5 and 10, the paths step line at row 6. The cursor rests at column 1, row 4.
void DrawFrame(Console& console);
/// The options step line at row 7, column 3.
void ShowOptionsStep(Console& console);
/// The per-user block: user number line, handle, real name, phone and password rows, the
/// Duplicates Found reset and the lower rule at row 12. The values are the user's fields as they
/// are shown (FieldView), the password only as its mask.
void ShowUserBlock(Console& console, int32_t current_user, std::string_view handle,
                   std::string_view real_name, std::string_view phone1, std::string_view phone2,
                   std::string_view password_mask);
/// The step line at row 9: "Scanning for Dupe Accts." when `active`, "Inactive Account Skipped"
/// when not.
void ShowStepLine(Console& console, bool active);
/// The Total Processed element at row 11: the percentage current_user / user_count * 100, then
/// four backspaces, leaving the cursor at row 11, column 26 in light magenta on black.
void ShowTotalProcessed(Console& console, int32_t current_user, int32_t user_count);
/// The Duplicates Found element with `count`, then the colours back to light magenta.
void ShowDuplicatesFound(Console& console, int32_t count);
/// What the run did, for its closing line.
struct RunTotals {
  int32_t examined = 0;    ///< users the main loop read, inactive ones included
  int32_t reported = 0;    ///< users given a report entry
  int32_t restricted = 0;  ///< users whose phone numbers went (or would go) to the restrict list
  bool dry_run = false;    ///< --dry-run: the restrict list was left as it was
};

/// The closing banner at row 13, column 4: the run's totals and where the report went, within
/// column 79 (a long path is shortened at its start). The cursor then rests at column 1, row 14.
void ShowClosingLine(Console& console, const RunTotals& totals, std::string_view report_dos_path);

}  // namespace tessivar
