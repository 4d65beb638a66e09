// The drive table and how DOS paths map onto host paths.
#include "platform/files/dos_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/run_end.h"
#include "platform/os/syscalls.h"
#include "support/fixture.h"
#include "support/syscalls_guard.h"

namespace tessivar {
namespace {

using testing::NativePath;
using testing::SysCallsGuard;
using testing::TempDir;
using testing::WriteFile;

/// FindOrdinaryFile, without what it found.
bool IsOrdinaryFile(const DosFs& fs, std::string_view dos_path) {
  FoundFile found;
  return FindOrdinaryFile(fs, dos_path, found);
}

/// Host directories joined as the PATH variable holds them.
std::string PathList(const std::vector<std::string>& entries) {
  std::string list;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) list += testing::kPathListSeparator;
    list += entries[i];
  }
  return list;
}

#ifdef _WIN32
const char kDefaultZ[] = "Z:\\";         // the Windows drive Z:
const char kHostBin[] = "Z:\\usr\\bin";  // a directory on it
#else
const char kDefaultZ[] = "/";        // the host's root
const char kHostBin[] = "/usr/bin";  // a directory on it
#endif

/// A scratch tree whose canonical host name `root` is what the drive table holds.
struct Tree {
  TempDir dir;
  std::string root = std::filesystem::canonical(dir.path).string();
  DosFs fs;

  /// C: is the tree; the working directory is <tree>/bbs.
  Tree() { SetUp("C=" + root, root + "/bbs"); }
  void SetUp(const std::string& drives, const std::string& working_dir) {
    std::filesystem::create_directories(working_dir);
    std::string error;
    ASSERT_TRUE(SetUpDosFs(fs, drives, working_dir, error)) << error;
  }
  std::string Host(std::string_view dos_path) const {
    HostPath host = ResolveDosPath(fs, dos_path);
    EXPECT_TRUE(host.ok) << dos_path << ": " << host.error;
    return host.path;
  }
};

TEST(DriveTable, MapsLettersInEitherCaseAndRelativeDirectories) {
  Tree tree;
  tree.SetUp("c=" + tree.root + "/;D=cd/disc;;e=" + tree.root + "/x/../e/.", tree.root + "/bbs");
  EXPECT_EQ(tree.fs.drive_roots[2], tree.root);
  EXPECT_EQ(tree.fs.drive_roots[3], NativePath(tree.root + "/bbs/cd/disc"))
      << "from the working directory";
  EXPECT_EQ(tree.fs.drive_roots[4], NativePath(tree.root + "/e"));
  EXPECT_EQ(tree.fs.drive_roots[25], kDefaultZ) << "Z: unless remapped";
#ifdef _WIN32
  EXPECT_EQ(tree.fs.drive_roots[0], "A:\\") << "a letter not mapped is the Windows drive";
#else
  EXPECT_EQ(tree.fs.drive_roots[0], "") << "A: is not mapped";
#endif

  tree.SetUp("Z=" + tree.root, tree.root + "/bbs");
  EXPECT_EQ(tree.fs.drive_roots[25], tree.root);
  EXPECT_EQ(tree.fs.current_drive, 25);
}

TEST(DriveTable, MalformedEntryIsNamedInOneLine) {
  TempDir dir;
  for (std::string entry : {"C/nowhere", "C=", "=x", "1=/x", "CD=/x", "C:/x", " C=/x"}) {
    DosFs fs;
    std::string error;
    EXPECT_FALSE(SetUpDosFs(fs, "D=/tmp;" + entry, dir.path, error)) << entry;
    EXPECT_NE(error.find("'" + entry + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("TESSIVAR_DRIVES"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  DosFs fs;
  std::string error;
  EXPECT_FALSE(SetUpDosFs(fs, "C=/a;c=/b", dir.path, error)) << "a letter mapped twice";
  EXPECT_NE(error.find("'c=/b'"), std::string::npos) << error;
}

TEST(DriveTable, DriveThroughALinkIsHeldUnderItsRealNameWhileRealpathWorks) {
  TESSIVAR_NEEDS_SYMLINKS();
  Tree tree;
  std::filesystem::create_directories(tree.root + "/real");
  std::filesystem::create_directory_symlink(tree.root + "/real", tree.root + "/link");
  tree.SetUp("C=" + tree.root + "/link/.", tree.root + "/bbs");
  EXPECT_EQ(tree.fs.drive_roots[2], tree.root + "/real");

  SysCallsGuard guard;
  Sys().realpath = [](const char*, std::string&) {
    errno = ENOMEM;
    return -1;
  };
  tree.SetUp("C=" + tree.root + "/link/.", tree.root + "/bbs");
  EXPECT_EQ(tree.fs.drive_roots[2], tree.root + "/link")
      << "the lexical name, as for a missing one";
}

TEST(DriveTable, CurrentDriveHasTheLongestWholeComponentPrefix) {
  Tree tree;
  struct Case {
    std::string working;
    int drive;
    std::vector<std::string> current_dir;
  };
  std::string drives = "C=" + tree.root + ";D=" + tree.root + "/bbs;E=" + tree.root + "/bbs";
  for (const Case& c : std::vector<Case>{
           {"/bbs/Data/x", 3, {"Data", "x"}},  // D and E tie: the first letter
           {"/bbs", 3, {}},
           {"/bbsx", 2, {"bbsx"}},  // "/bbs" is no whole-component prefix of "/bbsx"
           {"", 2, {}},
       }) {
    tree.SetUp(drives, tree.root + c.working);
    EXPECT_EQ(tree.fs.current_drive, c.drive) << c.working;
    EXPECT_EQ(tree.fs.current_dir, c.current_dir) << c.working;
  }
#ifdef _WIN32
  // C: mapped to a folder is no longer the Windows drive C:, which holds the working directory.
  DosFs fs;
  std::string error;
  EXPECT_FALSE(SetUpDosFs(fs, "C=" + tree.root + "/bbs", tree.root, error))
      << "with C: remapped the working directory may lie on no drive";
  EXPECT_NE(error.find(tree.root), std::string::npos) << error;

  tree.SetUp("Z=" + tree.root + "/bbs", tree.root);
  EXPECT_EQ(tree.fs.current_drive, tree.root[0] - 'A') << "the Windows drive of the directory";
#else
  tree.SetUp("C=" + tree.root + "/bbs", tree.root);
  EXPECT_EQ(tree.fs.current_drive, 25) << "outside every mapped drive: Z:";

  DosFs fs;
  std::string error;
  EXPECT_FALSE(SetUpDosFs(fs, "Z=" + tree.root + "/bbs", tree.root, error))
      << "with Z: remapped the working directory may lie on no drive";
  EXPECT_NE(error.find(tree.root), std::string::npos) << error;
#endif
}

TEST(ResolveDosPath, MatchesNamesWithoutRegardToCase) {
  Tree tree;
#ifdef _WIN32
  // The file system's own lookup: the names go as given, a CP437 byte as its Unicode character.
  WriteFile(tree.root + "/bbs/data/userfile.dat", "");
  EXPECT_EQ(tree.Host("C:\\BBS\\DATA\\USERFILE.DAT"),
            NativePath(tree.root + "/BBS/DATA/USERFILE.DAT"));
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT")) << "found all the same";
  EXPECT_EQ(tree.Host("\\A\\\x81X"), NativePath(tree.root + "/A/\xC3\xBCX")) << "u umlaut";
  EXPECT_EQ(tree.Host("\\A\\\x9aX"), NativePath(tree.root + "/A/\xC3\x9CX")) << "U umlaut";
  EXPECT_EQ(tree.Host("\\A\\\x01"), NativePath(tree.root + "/A/\xE2\x98\xBA"))
      << "the smiling face";
  HostPath stream = ResolveDosPath(tree.fs, "\\A\\X:Y");
  EXPECT_FALSE(stream.ok) << "':' would name a stream of the file X";
  EXPECT_NE(stream.error.find("':'"), std::string::npos) << stream.error;
  EXPECT_FALSE(ResolveDosPath(tree.fs, "\\A\\*.DAT").ok) << "a pattern names no one file";
#else
  WriteFile(tree.root + "/bbs/data/userfile.dat", "");
  EXPECT_EQ(tree.Host("C:\\BBS\\DATA\\USERFILE.DAT"), tree.root + "/bbs/data/userfile.dat");

  WriteFile(tree.root + "/a/File.txt", "");
  WriteFile(tree.root + "/a/FILE.TXT", "");
  WriteFile(tree.root + "/a/file.txt", "");
  WriteFile(tree.root + "/a/file.txt.bak", "");
  EXPECT_EQ(tree.Host("\\a\\file.txt"), tree.root + "/a/file.txt") << "the exact spelling first";
  EXPECT_EQ(tree.Host("\\A\\fILE.tXT"), tree.root + "/a/FILE.TXT") << "else first in byte order";
  EXPECT_EQ(tree.Host("\\A\\New.Txt"), tree.root + "/a/New.Txt") << "no match: spelling kept";
  EXPECT_EQ(tree.Host("\\NoDir\\X"), tree.root + "/NoDir/X");

  // Only a-z and A-Z fold; other bytes must be equal.
  WriteFile(tree.root + "/a/\x81x", "");
  EXPECT_EQ(tree.Host("\\A\\\x81X"), tree.root + "/a/\x81x");
  EXPECT_EQ(tree.Host("\\A\\\x9aX"), tree.root + "/a/\x9aX");
#endif
}

TEST(ResolveDosPath, ComponentsDotsAndDrives) {
  Tree tree;
  tree.SetUp("C=" + tree.root + ";D=" + tree.root + "/disc", tree.root + "/bbs");
  std::string user_file = tree.root + "/bbs/data/userfile.dat";
  WriteFile(user_file, "");
  for (std::string path : {
           "data\\userfile.dat",                 // relative to the current directory
           "C:data\\userfile.dat",               // the current drive's current directory
           "C:\\bbs/data\\userfile.dat",         // both separators
           "\\\\bbs\\\\data\\\\\\userfile.dat",  // empty components are skipped
           ".\\data\\.\\userfile.dat",
           "..\\..\\bbs\\data\\userfile.dat",  // ".." never climbs above the root
           "..\\..\\..\\bbs\\data\\userfile.dat",
           "C:\\bbs\\data\\..\\data\\userfile.dat",
       }) {
    EXPECT_EQ(tree.Host(path), NativePath(user_file)) << path;
  }
  EXPECT_EQ(tree.Host("D:x"), NativePath(tree.root + "/disc/x"))
      << "another drive's current directory is its root";
  EXPECT_EQ(tree.Host("C:\\"), tree.root);
  EXPECT_EQ(tree.Host(""), NativePath(tree.root + "/bbs"));
  EXPECT_EQ(tree.Host("Z:\\"), kDefaultZ);
}

/// The message of the IoFailure that `lookup` ends with; "" when it ends without one.
template <typename Lookup>
std::string LookupFailure(Lookup lookup) {
  try {
    lookup();
  } catch (const IoFailure& failure) {
    return failure.message;
  }
  return "";
}

TEST(ResolveDosPath, ADirectoryThatCannotBeListedIsTheReason) {
  Tree tree;
  WriteFile(tree.root + "/bbs/Data/UserFile.dat", "");
  const std::string found = tree.root + "/bbs/Data/UserFile.dat";
  SysCallsGuard guard;
#ifdef _WIN32
  // The file system's own lookup lists no directory, so none can fail to be listed.
  static int lookups_listed;
  lookups_listed = 0;
  Sys().list_directory = [](const char*, std::vector<std::string>& names) {
    ++lookups_listed;
    names.clear();
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(tree.Host("C:\\BBS\\DATA\\USERFILE.DAT"),
            NativePath(tree.root + "/BBS/DATA/USERFILE.DAT"));
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT"));
  EXPECT_EQ(lookups_listed, 0);
  (void)found;
  return;
#endif

  // Only the data directory cannot be listed: the components above it still match, but the
  // file could be there under another spelling, so the path names nothing, and says why.
  Sys().list_directory = [](const char* path, std::vector<std::string>& names) {
    if (std::string_view(path).ends_with("/Data")) {
      names.clear();
      errno = EACCES;
      return -1;
    }
    return RealSysCalls().list_directory(path, names);
  };
  HostPath unlisted = ResolveDosPath(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT");
  EXPECT_FALSE(unlisted.ok);
  EXPECT_EQ(unlisted.error, "cannot list C:\\BBS\\DATA: Permission denied");
  // A lookup cannot tell either: it fails, and never takes the file for missing.
  const std::string kCannotTell =
      "cannot look for C:\\BBS\\DATA\\USERFILE.DAT: cannot list C:\\BBS\\DATA: Permission denied";
  EXPECT_EQ(LookupFailure([&] { IsOrdinaryFile(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT"); }),
            kCannotTell);
  EXPECT_EQ(LookupFailure([&] {
              LookupMemo memo;
              memo.keep_listings = true;
              FoundFile found_file;
              FindOrdinaryFile(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT", found_file, &memo);
            }),
            kCannotTell)
      << "the kept lookup likewise";
  EXPECT_EQ(tree.Host("C:\\bbs\\Data\\UserFile.dat"), found)
      << "the spelling that exists needs no listing";
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "C:\\bbs\\Data\\UserFile.dat"));
  EXPECT_EQ(tree.Host("C:\\BBS\\NEW\\X.TXT"), tree.root + "/bbs/NEW/X.TXT")
      << "a directory that is not there is no listing failure: its names keep their spelling";

  // Without lstat even the spelling that exists is found through the listings.
  Sys() = RealSysCalls();
  static int listings;
  listings = 0;
  Sys().lstat = [](const char*, FileStatus&) {
    errno = EIO;
    return -1;
  };
  Sys().list_directory = [](const char* path, std::vector<std::string>& names) {
    ++listings;
    return RealSysCalls().list_directory(path, names);
  };
  EXPECT_EQ(tree.Host("C:\\bbs\\Data\\UserFile.dat"), found);
  EXPECT_EQ(listings, 3) << "one listing for each component";
  EXPECT_EQ(tree.Host("C:\\BBS\\DATA\\USERFILE.DAT"), found);

  // With neither, the first listing's failure is the reason.
  Sys().list_directory = [](const char*, std::vector<std::string>& names) {
    names.clear();
    errno = EIO;
    return -1;
  };
  HostPath neither = ResolveDosPath(tree.fs, "C:\\BBS\\DATA\\USERFILE.DAT");
  EXPECT_FALSE(neither.ok);
  EXPECT_EQ(neither.error, "cannot list C:\\: Input/output error");
}

TEST(ResolveDosPath, UnmappedDriveNamesNothing) {
  Tree tree;
  WriteFile(tree.root + "/bbs/x", "");
  HostPath host = ResolveDosPath(tree.fs, "q:\\x");
#ifdef _WIN32
  // Not mapped: the Windows drive Q:, which is not there.
  EXPECT_TRUE(host.ok) << host.error;
  EXPECT_EQ(host.path, "Q:\\x");
#else
  EXPECT_FALSE(host.ok);
  EXPECT_NE(host.error.find("Q:"), std::string::npos) << host.error;
  EXPECT_NE(host.error.find("TESSIVAR_DRIVES"), std::string::npos) << host.error;
#endif
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, "Q:\\X"));
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, "Q:X"));
}

TEST(ResolveDosPath, NulByteNamesNothing) {
  // A host name would end at the NUL, naming a different file.
  Tree tree;
  WriteFile(tree.root + "/bbs/x", "");
  EXPECT_FALSE(ResolveDosPath(tree.fs, std::string("x\0y", 3)).ok);
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, std::string("x\0", 2)));
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "X"));
}

TEST(IsOrdinaryFile, OnlyFilesCount) {
  Tree tree;
  WriteFile(tree.root + "/bbs/file", "");
  std::filesystem::create_directories(tree.root + "/bbs/dir");
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "FILE"));
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, "DIR"));
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, "MISSING"));
  EXPECT_FALSE(IsOrdinaryFile(tree.fs, "FILE\\X"));
  TESSIVAR_NEEDS_SYMLINKS();
  std::filesystem::create_symlink(tree.root + "/bbs/file", tree.root + "/bbs/link");
  EXPECT_TRUE(IsOrdinaryFile(tree.fs, "LINK")) << "a link to a file is that file";
}

TEST(FindOrdinaryFile, ALookupOfAFileToBeReadOpensItWhereTheHostLetsIt) {
  // On Windows the open is the lookup: a file found is the file opened, by one open, and the
  // lookup's status is that of the open. Elsewhere (a named pipe would hang the open) the lookup
  // stays a stat and leaves the open to its caller. Either way a miss leaves nothing open, and a
  // file that such an open cannot take is still found, for the caller's own open to fail on.
  Tree tree;
  WriteFile(tree.root + "/bbs/file", "12345");
  std::filesystem::create_directories(tree.root + "/bbs/dir");
#ifdef _WIN32
  const bool opens = true;
#else
  const bool opens = false;
#endif
  static int open_descriptors;
  static bool refuse_open, fail_fstat;
  struct Case {
    const char* what;
    const char* dos_path;
    bool refuse_open;  ///< the open fails as for a file held without sharing
    bool fail_fstat;   ///< the open file cannot be described
    bool found;
    bool opened;
  };
  const Case cases[] = {
      {"a file", "FILE", false, false, true, opens},
      {"a directory", "DIR", false, false, false, false},
      {"nothing there", "MISSING", false, false, false, false},
      {"below a file", "FILE\\X", false, false, false, false},
      {"a file the open cannot take", "FILE", true, false, true, false},
      {"an open file that cannot be described", "FILE", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SysCallsGuard guard;
    open_descriptors = 0;
    refuse_open = c.refuse_open;
    fail_fstat = c.fail_fstat;
    Sys().open = [](const char* path, int flags, mode_t mode) {
      if (refuse_open) {
        errno = ETXTBSY;
        return -1;
      }
      int fd = RealSysCalls().open(path, flags, mode);
      if (fd >= 0) ++open_descriptors;
      return fd;
    };
    Sys().close = [](int fd) {
      --open_descriptors;
      return RealSysCalls().close(fd);
    };
    Sys().fstat = [](int fd, FileStatus& info) {
      if (fail_fstat) {
        errno = EIO;
        return -1;
      }
      return RealSysCalls().fstat(fd, info);
    };
    for (bool memo : {false, true}) {
      LookupMemo kept;
      kept.keep_listings = true;
      FoundFile found;
      int opened = 99;
      EXPECT_EQ(FindOrdinaryFile(tree.fs, c.dos_path, found, memo ? &kept : nullptr, &opened),
                c.found);
      EXPECT_EQ(opened >= 0, c.opened);
      if (opened >= 0) {
        FileStatus now;
        ASSERT_EQ(RealSysCalls().fstat(opened, now), 0);
        EXPECT_EQ(now.inode, found.status.inode);
        EXPECT_EQ(found.status.size, 5);
        EXPECT_EQ(Sys().close(opened), 0);
      }
      if (c.found) {
        FileStatus file;
        ASSERT_EQ(RealSysCalls().stat((tree.root + "/bbs/file").c_str(), file), 0);
        EXPECT_EQ(found.status.inode, file.inode);
      }
      EXPECT_EQ(open_descriptors, 0) << "nothing else is left open";
    }
  }
}

TEST(ExpandDosPath, FullPathInCapitals) {
  Tree tree;
  tree.SetUp("C=" + tree.root, tree.root + "/bbs/Tavu");
  struct Case {
    std::string path, full;
  };
  for (const Case& c : std::vector<Case>{
           {"userfile.dat", "C:\\BBS\\TAVU\\USERFILE.DAT"},
           {"", "C:\\BBS\\TAVU"},
           {"c:", "C:\\BBS\\TAVU"},
           {"..\\data\\", "C:\\BBS\\DATA"},
           {"\\..", "C:\\"},
           {"\\..\\..", "C:\\"},
           {"..\\..\\tavu\\.\\data\\userfile.dat", "C:\\TAVU\\DATA\\USERFILE.DAT"},
           {"/data//./x.txt", "C:\\DATA\\X.TXT"},
           {"q:foo\\.\\bar", "Q:\\FOO\\BAR"},  // unmapped drives expand too
           {"d:\\data\\..\\x", "D:\\X"},
           {"z:\\\x81x{}", "Z:\\\x81X{}"},
       }) {
    EXPECT_EQ(ExpandDosPath(tree.fs, c.path), c.full) << c.path;
  }
}

TEST(ExpandDosPath, ThroughAMemoKeptOnlyWhereTheDriveTableAloneGivesIt) {
  Tree tree;
  LookupMemo memo;
  EXPECT_EQ(ExpandDosPath(tree.fs, "data\\userfile.dat", memo), "C:\\BBS\\DATA\\USERFILE.DAT");
  EXPECT_EQ(ExpandDosPath(tree.fs, "data\\userfile.dat", memo), "C:\\BBS\\DATA\\USERFILE.DAT");
  // A long host name is shown by its 8.3 name, which a listing of its directory gives: made anew
  // each time, so the directory made meanwhile shows.
  std::string before = ExpandDosPath(tree.fs, "Long Directory\\x.txt", memo);
  EXPECT_EQ(before, ExpandDosPath(tree.fs, "Long Directory\\x.txt"));
  std::filesystem::create_directories(tree.root + "/bbs/Long Directory");
  EXPECT_EQ(ExpandDosPath(tree.fs, "Long Directory\\x.txt", memo), "C:\\BBS\\LONGDI~1\\X.TXT");
  EXPECT_NE(before, "C:\\BBS\\LONGDI~1\\X.TXT");
}

TEST(HostToDosPath, ThroughTheLongestPrefixWithCaseKept) {
  Tree tree;
  tree.SetUp("C=" + tree.root + ";D=" + tree.root + "/Tavu", tree.root + "/bbs");
  struct Case {
    std::string host, dos;
  };
  for (const Case& c : std::vector<Case>{
           {tree.root + "/bbs/Data", "C:\\bbs\\Data"},
           {tree.root, "C:\\"},
           {tree.root + "/Tavu/", "D:\\"},
           {tree.root + "/Tavu/Sub", "D:\\Sub"},
           {tree.root + "/Tavux", "C:\\Tavux"},
           {tree.root + "/bbs/../Tavu/./x", "D:\\x"},
           {"bin", "C:\\bbs\\bin"},  // from the working directory
#ifdef _WIN32
           {"Z:\\usr\\bin", "Z:\\usr\\bin"},  // the Windows drives
           {"y:/", "Y:\\"},
           {"C:\\Windows", ""},                             // C: is the tree, not the Windows drive
           {tree.root + "/bbs/\xC3\xBC", "C:\\bbs\\\x81"},  // u umlaut: CP437 0x81
           {tree.root + "/bbs/\xE2\x82\xAC", ""},           // the euro sign has no CP437 byte
#else
           {"/usr/bin", "Z:\\usr\\bin"},
           {"/", "Z:\\"},
#endif
       }) {
    EXPECT_EQ(HostToDosPath(tree.fs, c.host), c.dos) << c.host;
  }
  tree.SetUp("Z=" + tree.root, tree.root + "/bbs");
  EXPECT_EQ(HostToDosPath(tree.fs, kHostBin), "") << "on no drive: Z: is remapped";
}

TEST(DosPathList, TranslatesEachNonEmptyEntry) {
  Tree tree;
  tree.SetUp("C=" + tree.root, tree.root + "/bbs");
  EXPECT_EQ(DosPathList(tree.fs, ""), "");
  const std::string bin = kHostBin;
  EXPECT_EQ(DosPathList(tree.fs, PathList({bin, "", tree.root + "/Tavu", "bin", ""})),
            "Z:\\usr\\bin;C:\\Tavu;C:\\bbs\\bin");
  EXPECT_EQ(DosPathList(tree.fs, PathList({"", "", "", ""})), "");

  tree.SetUp("Z=" + tree.root, tree.root + "/bbs");
  EXPECT_EQ(DosPathList(tree.fs, PathList({bin, tree.root + "/x"})), "Z:\\x")
      << "a directory without a DOS name is left out";
#ifndef _WIN32
  EXPECT_EQ(DosPathList(tree.fs, tree.root + "/a;b:" + tree.root + "/c"), "Z:\\c")
      << "a ';' in a name would split the entry";
#endif

  // A drive given through a link is held under its real name; a PATH entry through the same
  // link still lies on that drive.
  TESSIVAR_NEEDS_SYMLINKS();
  std::filesystem::create_directories(tree.root + "/real/tavu");
  std::filesystem::create_directory_symlink(tree.root + "/real", tree.root + "/link");
  tree.SetUp("C=" + tree.root + "/link;Z=" + tree.root + "/bbs", tree.root + "/bbs");
  EXPECT_EQ(DosPathList(tree.fs, tree.root + "/link/tavu"), "C:\\tavu");
}

TEST(DosPaths, AnEntryOfTheHostsRootThroughTheDefaultZ) {
  Tree tree;
#ifdef _WIN32
  // Every letter is a drive of its own: none is the whole host, and a drive's root is a root
  // as on DOS.
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "Z:\\TESSIVAR.TXT"));
  tree.SetUp("", tree.root + "/bbs");
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "\\TESSIVAR.TXT"));
  return;
#endif
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "\\TESSIVAR.TXT")) << "the root of C:";
  EXPECT_TRUE(IsInDefaultHostRoot(tree.fs, "Z:\\TESSIVAR.TXT"));
  EXPECT_TRUE(IsInDefaultHostRoot(tree.fs, "z:tmp\\..\\RESTRICT.CBV"));
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "Z:\\TMP\\TESSIVAR.TXT"));
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "Z:\\"));

  tree.SetUp("", tree.root + "/bbs");
  EXPECT_TRUE(IsInDefaultHostRoot(tree.fs, "\\TESSIVAR.TXT")) << "the working directory on Z:";
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "TESSIVAR.TXT"));
  tree.SetUp("Z=/", tree.root + "/bbs");
  EXPECT_FALSE(IsInDefaultHostRoot(tree.fs, "\\TESSIVAR.TXT")) << "Z: = / set on purpose";
}

}  // namespace
}  // namespace tessivar
