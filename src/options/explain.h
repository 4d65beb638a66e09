// The options file in words, for tessivar --check: how a run reads each line and which settings
// are then in force. Everything it knows of the keys comes from the key table (OptionKeys), so a
// new key is explained as soon as it is in the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/options.h"

namespace tessivar {

/// How a run reads `line`: its first line a comment; a setting and the value it sets; or a line
/// with no effect and why (no "=", no key before it, an unknown key, naming the known key within
/// two letters of it). The lines after it say why, where that is not what the line seems to say:
/// only NO switches a comparison off and only YES an opt-in key on; a blank before "=" is part of
/// the key, a blank after it or a ";" after a value part of the value. `last` says it is the
/// file's last line. CP437 text: values and keys are quoted with their bytes as read.
std::vector<std::string> ExplainConfigLine(const ConfigFileLine& line, bool last);

/// The known key whose key word is nearest to `key_word` (capitals, without "="), within two
/// letters added, dropped or changed; null when none is. Of two as near, the first in the table.
const OptionKey* NearestOptionKey(std::string_view key_word);

/// The settings in force in `state`, one line for each key of the table, in its order, e.g.
/// "HANDLES=NO      compare handles: off" or "RESTRICT=1      the restrict threshold: ...".
std::vector<std::string> SettingsInForce(const RunState& state);

/// The settings a run goes by, in few words for the log and the report's summary: the five keys
/// every run has ("HANDLES=YES NAMES=YES PHONE=YES PASSWORDS=YES RESTRICT=3"), then each other key
/// that a stored line of the options file sets, in the table's order ("ALIKE=NO KNOWN=YES").
std::string SettingsWords(const RunState& state);

}  // namespace tessivar
