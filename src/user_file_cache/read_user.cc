#include "user_file_cache/read_user.h"

#include <algorithm>
#include <limits>

#include "hostdata/readers.h"
#include "state/run_state.h"
#include "user_file_cache/user_file_cache.h"

namespace tessivar {

void ReadUser(RunState& state, RunResources& resources, int32_t n, UserRec& rec) {
  // The test uses CurrentUser whoever the caller is; a report re-read of a record beyond the end
  // passes it and fails as a read.
  UserRecordNow now = UserRecordAsItIsNow(state, resources, n, state.CurrentUser, rec);
  if (!now.present) UserFileMissing(state, resources);
  SetUserCount(state, now.file_size);
  if (state.UserCount < state.CurrentUser) {
    UserNumberInvalid(state, resources.console, now.found, now.file_size, &now.file);
  }
}

}  // namespace tessivar
