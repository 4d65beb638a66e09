// Short (8.3) names, as two other programs give them to host names that DOS could not hold, so
// that a path written under one of them (a SYSPATHS.CFG saved inside DOSBox naming
// C:\MYBBSF~1\DATA\) still finds the host directory "My BBS Files". Pure functions over names;
// the DOS path layer (dos_fs.cc) lists the directories and applies them.
//
// DOSBox: a directory's names get their DOS names in the order the host lists them. A name is
// upper-cased (a-z only) and its spaces dropped; it is shortened when spaces were dropped, when
// what follows its first dot is longer than three characters (leading dots then dropped as well),
// when the part before the first dot is longer than eight, or when an earlier name of the
// directory already has its DOS name. A shortened name is STEM~N plus the first three characters
// of its last extension: N is one more than the highest number given so far to a name whose
// shortened name shares the stem's leading characters, and the stem is the name's start cut so
// that STEM~N has at most eight characters. Every other byte (+,;=[] and all) stays as it is.
//
// Wine: a name that is no valid 8.3 name has the short name of its first four characters (up to
// its last dot), padded with '~' to five, three characters of a hash of the whole name, and the
// first three characters after the last dot; characters DOS cannot hold become '_'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

/// The names that DOSBox shows for the entries of one directory, given in the order the host lists
/// them (CP437 bytes): for each entry its 8.3 name, or the name itself upper-cased where DOSBox
/// keeps it. "." and ".." may be among them or not; they keep their names.
std::vector<std::string> DosBoxNames(const std::vector<std::string>& names_in_listing_order);

/// Wine's short name of a host name (UTF-8), upper-cased as Wine shows it; "" when the name is a
/// valid 8.3 name and so has none.
std::string WineShortName(std::string_view host_name);

/// True when a DOS name has a short name's form, STEM~N (DOSBox: N decimal, 1 or more) or
/// Wine's XXXX~HHH, either with an optional extension: only such a name is looked up by the
/// rules above when it matches no entry as spelled.
bool HasShortNameForm(std::string_view dos_name);

/// True when a DOS name needs no short name by DOSBox's rule, whatever the directory holds: no
/// space, at most eight characters before a first dot and at most three after it.
bool IsPlainDosName(std::string_view dos_name);

/// Which of a directory's entries (in listing order, their DOS names as CP437 bytes beside the
/// host names) a short name `dos_name` names: the indices of every entry whose DOSBox name or
/// whose Wine short name equals it with letters a-z folded. One index: the entry; none or
/// several: no entry.
std::vector<size_t> ShortNameMatches(const std::vector<std::string>& host_names,
                                     const std::vector<std::string>& dos_names,
                                     std::string_view dos_name);

}  // namespace tessivar
