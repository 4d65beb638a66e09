// The one-read limit: what a run would cost if it read the user file once, grouped equal values
// with hash tables and wrote the report and the restrict list in a few large writes. It is no
// Tessivar: it reads no options file or paths record, trusts the file not to change, and stops at
// the first failure. The benchmark runs it beside tessivar on the same BBS and checks that its
// report and restrict list are tessivar's, byte for byte, so the figure it gives is the floor of
// the same work.
//
//   tessivar_one_read DATA_DIR [--threshold N]
//
// reads DATA_DIR/USERFILE.DAT, writes DATA_DIR/TESSIVAR.TXT (in 4 MiB pieces) and creates
// DATA_DIR/RESTRICT.CBV (the benchmark removes it before each run). The comparisons are all four, as the benchmark's
// options file sets them; N is its RESTRICT= (3).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr size_t kRecordSize = 1048;
constexpr size_t kHandle = 0, kRealName = 40, kPhone1 = 165, kPhone2 = 177, kPassword = 189;
constexpr size_t kLevel = 373;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tessivar_one_read: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Record {
  const char* bytes;
  std::string handle, name, password;  ///< folded once
  std::string dupe_tail;               ///< "#k handle (name)\r\n" as its Dupe lines end, made once
  int16_t Level() const {
    int16_t level;
    std::memcpy(&level, bytes + kLevel, sizeof level);
    return level;
  }
  std::string_view Field(size_t offset, size_t width) const { return {bytes + offset, width}; }
};

/// The field in capitals a-z, fill included: the key of the comparisons that ignore case.
std::string Folded(std::string_view field) {
  std::string folded(field);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

constexpr std::string_view kBlankPhone = "            ";

/// The records (numbers from 1) of each value, in record order; candidates only (level above 0).
/// The keys are views of the records' folded fields and of the file's phones.
using Groups = std::unordered_map<std::string_view, std::vector<int32_t>>;

struct Index {
  Groups handles, names, phones, passwords;
};

Index Group(const std::vector<Record>& records) {
  Index index;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.Level() <= 0) continue;
    int32_t number = static_cast<int32_t>(i + 1);
    index.handles[r.handle].push_back(number);
    index.names[r.name].push_back(number);
    std::string_view phone1 = r.Field(kPhone1, 12);
    std::string_view phone2 = r.Field(kPhone2, 12);
    if (phone1 != kBlankPhone) index.phones[phone1].push_back(number);
    if (phone2 != kBlankPhone && phone2 != phone1) index.phones[phone2].push_back(number);
    index.passwords[r.password].push_back(number);
  }
  return index;
}

void AddGroup(const Groups& groups, std::string_view key, std::vector<int32_t>& numbers) {
  auto it = groups.find(key);
  if (it != groups.end()) numbers.insert(numbers.end(), it->second.begin(), it->second.end());
}

/// The field as the report shows it: without trailing spaces, line ends, end marks and ESC as ?.
void AppendField(std::string& out, std::string_view field) {
  size_t length = field.size();
  while (length > 0 && field[length - 1] == ' ') --length;
  for (size_t i = 0; i < length; ++i) {
    char c = field[i];
    out += c == '\r' || c == '\n' || c == 26 || c == 27 ? '?' : c;
  }
}

void AppendNumber(std::string& out, int64_t n) {
  out += std::to_string(n);
}

void AppendRule(std::string& out) {
  out.append(80, static_cast<char>(196));
  out += "\r\n";
}

constexpr size_t kPiece = 4 << 20;

void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) Fail("write");
    done += static_cast<size_t>(wrote);
  }
}

void Flush(int fd, std::string& bytes) {
  WriteAll(fd, bytes);
  bytes.clear();
}

void WriteFile(const std::string& path, const std::string& bytes, int flags) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) Fail("open " + path);
  for (size_t done = 0; done < bytes.size();) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) Fail("write " + path);
    done += static_cast<size_t>(wrote);
  }
  if (close(fd) != 0) Fail("close " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tessivar_one_read DATA_DIR [--threshold N]\n");
    return 2;
  }
  std::string data = argv[1];
  int64_t threshold = 1;
  if (argc >= 4 && std::string_view(argv[2]) == "--threshold") threshold = std::atoll(argv[3]);

  std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);

  // The one read.
  std::string path = data + "/USERFILE.DAT";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail("fstat " + path);
  std::string file(static_cast<size_t>(info.st_size), '\0');
  for (size_t done = 0; done < file.size();) {
    ssize_t got = pread(fd, file.data() + done, file.size() - done, static_cast<off_t>(done));
    if (got < 0) Fail("read " + path);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  std::vector<Record> records;
  records.reserve(file.size() / kRecordSize);
  for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    Record r{file.data() + at, {}, {}, {}, {}};
    r.handle = Folded(r.Field(kHandle, 40));
    r.name = Folded(r.Field(kRealName, 40));
    r.password = Folded(r.Field(kPassword, 8));
    r.dupe_tail = "#" + std::to_string(records.size() + 1) + " ";
    AppendField(r.dupe_tail, r.Field(kHandle, 40));
    r.dupe_tail += " (";
    AppendField(r.dupe_tail, r.Field(kRealName, 40));
    r.dupe_tail += ")\r\n";
    records.push_back(std::move(r));
  }

  Index index = Group(records);

  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar",  "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  int report_fd =
      open((data + "/TESSIVAR.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (report_fd < 0) Fail("open TESSIVAR.TXT");
  std::string report = "Tessivar v1.01 Report for ";
  report += kDays[date.tm_wday];
  report += ' ';
  report += kMonths[date.tm_mon];
  report += ' ';
  AppendNumber(report, date.tm_mday);
  report += ", ";
  AppendNumber(report, date.tm_year + 1900);
  report += "\r\n";
  AppendRule(report);
  std::string restrict_list;

  int64_t phone_matches = 0;
  std::vector<int32_t> numbers;
  struct Match {
    int32_t number;
    char marks[4];
  };
  std::vector<Match> matches;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& user = records[i];
    if (user.Level() == 0) continue;
    int32_t n = static_cast<int32_t>(i + 1);
    const std::string& handle = user.handle;
    const std::string& name = user.name;
    std::string_view phone1 = user.Field(kPhone1, 12);
    std::string_view phone2 = user.Field(kPhone2, 12);
    const std::string& password = user.password;

    numbers.clear();
    AddGroup(index.handles, handle, numbers);
    AddGroup(index.names, name, numbers);
    if (phone1 != kBlankPhone) AddGroup(index.phones, phone1, numbers);
    if (phone2 != kBlankPhone && phone2 != phone1) AddGroup(index.phones, phone2, numbers);
    AddGroup(index.passwords, password, numbers);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    matches.clear();
    for (int32_t k : numbers) {
      if (k == n) continue;
      const Record& candidate = records[static_cast<size_t>(k) - 1];
      Match match{k, {'-', '-', '-', '-'}};
      if (candidate.handle == handle) match.marks[0] = 'H';
      if (candidate.name == name) match.marks[1] = 'R';
      bool phone = false;
      for (std::string_view p : {candidate.Field(kPhone1, 12), candidate.Field(kPhone2, 12)}) {
        if (p != kBlankPhone && (p == phone1 || p == phone2)) phone = true;
      }
      if (phone) {
        match.marks[2] = '#';
        ++phone_matches;
      }
      if (candidate.password == password) match.marks[3] = 'P';
      if (std::string_view(match.marks, 4) != "----") matches.push_back(match);
    }
    if (matches.empty()) continue;

    report += "Name:  #";
    AppendNumber(report, n);
    report += ' ';
    AppendField(report, user.Field(kHandle, 40));
    report += " (";
    AppendField(report, user.Field(kRealName, 40));
    report += ")\r\nPhone: ";
    AppendField(report, phone1);
    report += " / ";
    AppendField(report, phone2);
    if (threshold >= 0 && phone_matches >= threshold) {
      report += " (Added to RESTRICT.CBV)";
      for (std::string_view p : {phone1, phone2}) {
        for (char c : p) restrict_list += c == '\r' || c == '\n' || c == 26 || c == 27 ? '?' : c;
        restrict_list += "\r\n";
      }
    }
    report += "\r\nPass:  ";
    size_t mask = 8;
    while (mask > 0 && user.bytes[kPassword + mask - 1] == ' ') --mask;
    report.append(mask, '*');
    report += "\r\n";
    for (const Match& match : matches) {
      report += "Dupe:  {";
      report.append(match.marks, 4);
      report += "} ";
      report += records[static_cast<size_t>(match.number) - 1].dupe_tail;
    }
    AppendRule(report);
    // Out in large pieces, so that memory stays small however long the report.
    if (report.size() >= kPiece) Flush(report_fd, report);
  }

  Flush(report_fd, report);
  if (close(report_fd) != 0) Fail("close TESSIVAR.TXT");
  if (!restrict_list.empty()) WriteFile(data + "/RESTRICT.CBV", restrict_list, O_APPEND);
  return 0;
}
