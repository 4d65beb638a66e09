#include "output/restrict_list.h"

#include <string>

#include "hostdata/readers.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "state/run_state.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tessivar {

namespace {

constexpr size_t kPhoneWidth = sizeof UserRec::Phone1;

/// Each number is written at its full width, trailing spaces included, as one line. A CR, LF,
/// byte 26 or ESC in it is written as '?': a field holding "1\r\n555-0100" must not add a
/// second number.
void WriteRestrictLine(const OpenFile& list, const char* phone) {
  WriteText(list, LineSafe(FieldToStr(phone, kPhoneWidth)) + "\r\n");
}

}  // namespace

bool ShouldRestrict(int32_t threshold, int64_t phone_matches) {
  if (threshold < 0) return false;
  return phone_matches >= threshold;
}

void AddToRestrictList(RunState& state, const char* phone1, const char* phone2) {
  std::string dir = DataDirectory(state);
  FoundFile found;
  OpenFile list;
  if (FindFile(state.fs, "RESTRICT.CBV", dir, found)) {
    list = OpenTextForAppend(state.fs, found.dos_path, state.host_files);
  } else {
    // The place of creation is not always one the lookup searched: a blank data directory gives
    // "\RESTRICT.CBV" in the root while only the current directory was searched, and "C:" gives
    // "C:\RESTRICT.CBV" while "C:RESTRICT.CBV" was. A list already lying there is appended to,
    // never emptied.
    std::string created = dir + "\\RESTRICT.CBV";
    if (IsOrdinaryFile(state.fs, created)) {
      list = OpenTextForAppend(state.fs, created, state.host_files);
    } else {
      list = CreateTextFile(state.fs, created, state.host_files);
    }
  }
  WriteRestrictLine(list, phone1);
  WriteRestrictLine(list, phone2);
  CloseFile(list);
}

}  // namespace tessivar
