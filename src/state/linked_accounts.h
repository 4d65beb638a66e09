// The accounts the report links (GROUPS=YES): two are linked when one has a Dupe line in the
// other's entry, and a group is every account linked to another directly or through others. The
// links are gathered as the Dupe lines are written, and the groups listed after the last entry
// (output/groups.h).
#pragma once

#include <cstdint>
#include <vector>

namespace tessivar {

struct LinkedAccountsRec {
  /// For record k, the record its group is kept under: a lower one, through a chain that ends at
  /// the group's lowest record, kept under itself; 0 when k is linked to no account. Sized to the
  /// highest record linked.
  std::vector<int32_t> parent;
};

}  // namespace tessivar
