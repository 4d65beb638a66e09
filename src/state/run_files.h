// The files of a run, as records: the host files it has read, the files it writes (its targets)
// and the run's lock. What a target may be, and how it is opened, is the output's
// (output/target_files.h); this is only what the run keeps of them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/dos_fs.h"
#include "platform/files/files.h"

namespace tessivar {

/// A file the run has read from the host (SYSPATHS.CFG, USERFILE.DAT, TESSIVAR.CFG), by the
/// name it was read under. A target is compared with the file under that name as it is at that
/// moment, never with a device and inode noted earlier: the BBS may replace the file by rename,
/// and the number of the file that went may be given to a file made afterwards. (Keeping the
/// host files open instead would stop a Windows BBS from replacing them.)
struct HostFile {
  std::string host_path;
  std::string dos_path;  ///< for the message that refuses to write it
};
/// The host files read this run, each name once.
using HostFiles = std::vector<HostFile>;

/// Notes the file under `host_path` among the host files read this run.
inline void NoteHostFile(HostFiles& host_files, std::string host_path, std::string dos_path) {
  for (const HostFile& known : host_files) {
    if (known.host_path == host_path) return;
  }
  host_files.push_back(HostFile{std::move(host_path), std::move(dos_path)});
}
/// Notes the open file among the host files read this run.
inline void NoteHostFile(HostFiles& host_files, const OpenFile& file) {
  NoteHostFile(host_files, file.host_path, file.dos_path);
}
/// Notes the file that `dos_path` names before it is read: the report is created before the
/// first user record is read, and must not be the user file either.
inline void NoteHostFileAt(HostFiles& host_files, const DosFs& fs, std::string_view dos_path) {
  HostPath host = ResolveDosPath(fs, dos_path);
  if (host.ok) NoteHostFile(host_files, host.path, ExpandDosPath(fs, dos_path));
}

/// One of the files a run writes, by every place it may lie at: the report has one, the restrict
/// list the places its lookup searches and the place it is created at.
struct RunTarget {
  std::string name;                    ///< "TESSIVAR.TXT", "RESTRICT.CBV", ...
  std::vector<std::string> dos_paths;  ///< DOS paths, as they are looked for and created
};

/// The targets of a run, noted before the first is opened, and what their lookups keep.
struct RunTargets {
  std::vector<RunTarget> targets;
  /// The places are looked at on every open of a target: a directory's listing is kept while it
  /// is proven unchanged, so that a place that does not exist costs one stat.
  LookupMemo lookup;
  /// Room for a place's lookup in the checks of a target held open (HeldTargetStillPasses), kept
  /// from check to check so that one costs no allocation.
  FoundFile looked_up;
};

/// The run's lock (output/target_files.h, TargetLock::kRun), held while this stays open.
struct RunLock {
  OpenFile file;  ///< TESSIVAR.LCK beside the report, locked
};

}  // namespace tessivar
