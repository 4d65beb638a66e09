// The one-read limit: what a run would cost if it read the user file once and did no more work
// than the report and the restrict list need. It is no Tessivar: it reads no options file or
// paths record, trusts the file not to change, and stops at the first failure. The benchmark runs
// it beside tessivar on the same BBS and checks that its report and restrict list are tessivar's,
// byte for byte, so the figure it gives is the floor of the same work.
//
// How it is built, so that the floor is an honest one:
//   - one read of the whole file into one buffer, never touched again but for its fields;
//   - each distinct value of each comparison (folded handle, folded real name, phone, folded
//     password) gets a group id once, by one open-addressing hash table per kind; a record knows
//     its group ids;
//   - each group keeps the flat list of its candidates (activity word above 0) in record order,
//     all lists of a kind in one array;
//   - an examined user's matches are the merge of his (at most five) lists: a candidate's mark
//     comes from the lists it is found in, so no candidate record is read or compared;
//   - each record's Dupe line is made once, the mark left open; an entry's Dupe lines are copies
//     of those with the mark filled in;
//   - the report goes out in 8 MiB writes, the restrict list in one, and the program ends with
//     _Exit, tearing nothing down.
//
//   tessivar_one_read DATA_DIR [--threshold N]
//
// reads DATA_DIR/USERFILE.DAT, writes DATA_DIR/TESSIVAR.TXT and creates DATA_DIR/RESTRICT.CBV
// (the benchmark removes it before each run). The comparisons are all four, as the benchmark's
// options file sets them; N is its RESTRICT= (3).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kRecordSize = 1048;
constexpr size_t kHandle = 0, kRealName = 40, kPhone1 = 165, kPhone2 = 177, kPassword = 189;
constexpr size_t kLevel = 373;
// The folded fields of a record, side by side: handle, real name, password.
constexpr size_t kFoldedHandle = 0, kFoldedName = 40, kFoldedPassword = 80, kFoldedSize = 88;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "tessivar_one_read: %s: %s\n", what, std::strerror(errno));
  std::_Exit(1);
}

uint64_t Hash(const char* key, size_t width) {
  uint64_t h = 0x243F6A8885A308D3u;
  size_t at = 0;
  for (; at + 8 <= width; at += 8) {
    uint64_t word;
    std::memcpy(&word, key + at, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  }
  if (at < width) {
    uint32_t word;
    std::memcpy(&word, key + at, 4);  // widths are 40, 12 and 8: a tail is 4 bytes
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    h ^= h >> 29;
  }
  return h;
}

/// Gives each distinct key of `width` bytes a group id, from 0 up in the order first seen.
template <size_t width>
struct GroupIds {
  std::vector<int32_t> slots;  ///< group id + 1; 0 is empty
  std::vector<const char*> keys;
  size_t mask;

  explicit GroupIds(size_t most) {
    size_t size = 16;
    while (size < most * 2) size *= 2;
    slots.assign(size, 0);
    mask = size - 1;
    keys.reserve(most);
  }

  int32_t Id(const char* key) {
    for (size_t slot = Hash(key, width) & mask;; slot = (slot + 1) & mask) {
      int32_t held = slots[slot];
      if (held == 0) {
        keys.push_back(key);
        slots[slot] = static_cast<int32_t>(keys.size());
        return static_cast<int32_t>(keys.size()) - 1;
      }
      if (std::memcmp(keys[static_cast<size_t>(held) - 1], key, width) == 0) return held - 1;
    }
  }
};

/// The candidates of every group of one kind, each group's in record order, in one array.
struct Lists {
  std::vector<uint32_t> start;  ///< group g's list is numbers[start[g], start[g + 1])
  std::vector<int32_t> numbers;
  const int32_t* Begin(int32_t g) const { return numbers.data() + start[static_cast<size_t>(g)]; }
  const int32_t* End(int32_t g) const { return numbers.data() + start[static_cast<size_t>(g) + 1]; }
};

/// `groups[i]` (-1: none) of each candidate i, in record order, into lists by group.
void Fill(Lists& lists, size_t group_count, const std::vector<int32_t>& groups,
          const std::vector<int32_t>* more, const std::vector<char>& candidate) {
  lists.start.assign(group_count + 2, 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!candidate[i]) continue;
    if (groups[i] >= 0) ++lists.start[static_cast<size_t>(groups[i]) + 2];
    if (more != nullptr && (*more)[i] >= 0) ++lists.start[static_cast<size_t>((*more)[i]) + 2];
  }
  for (size_t g = 2; g < lists.start.size(); ++g) lists.start[g] += lists.start[g - 1];
  lists.numbers.resize(lists.start.back());
  // start[g + 1] is the next free place of group g while filling; at the end it is g's end.
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!candidate[i]) continue;
    int32_t number = static_cast<int32_t>(i + 1);
    if (groups[i] >= 0) lists.numbers[lists.start[static_cast<size_t>(groups[i]) + 1]++] = number;
    if (more != nullptr && (*more)[i] >= 0) {
      lists.numbers[lists.start[static_cast<size_t>((*more)[i]) + 1]++] = number;
    }
  }
  lists.start.pop_back();
}

char Shown(char c) {
  return c == '\r' || c == '\n' || c == 26 || c == 27 ? '?' : c;
}

/// The field as the report shows it: without trailing spaces, line ends, end marks and ESC as ?.
char* PutField(char* out, const char* field, size_t width) {
  while (width > 0 && field[width - 1] == ' ') --width;
  for (size_t i = 0; i < width; ++i) *out++ = Shown(field[i]);
  return out;
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutNumber(char* out, uint32_t n) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* PutRule(char* out) {
  std::memset(out, 196, 80);
  return Put(out + 80, "\r\n");
}

constexpr size_t kPiece = size_t{8} << 20;
constexpr size_t kLongestLine = 256;  // "Name:  #n handle (name)" and a Dupe line are shorter

void WriteAll(int fd, const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0) Fail("write");
    done += static_cast<size_t>(wrote);
  }
}

/// The report's buffer: written out whenever a line might not fit.
struct Out {
  int fd;
  std::unique_ptr<char[]> buffer{new char[kPiece]};
  char* at = buffer.get();
  char* Room() {
    if (static_cast<size_t>(buffer.get() + kPiece - at) < kLongestLine) {
      WriteAll(fd, buffer.get(), static_cast<size_t>(at - buffer.get()));
      at = buffer.get();
    }
    return at;
  }
};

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
  if (fd < 0) Fail("open USERFILE.DAT");
  struct stat info {};
  if (fstat(fd, &info) != 0) Fail("fstat USERFILE.DAT");
  size_t size = static_cast<size_t>(info.st_size);
  std::unique_ptr<char[]> file(new char[size + 1]);
  for (size_t done = 0; done < size;) {
    ssize_t got = read(fd, file.get() + done, size - done);
    if (got < 0) Fail("read USERFILE.DAT");
    if (got == 0) {
      size = done;
      break;
    }
    done += static_cast<size_t>(got);
  }
  close(fd);
  const size_t count = size / kRecordSize;
  auto record = [&](size_t i) { return file.get() + i * kRecordSize; };

  // Group ids, the candidates, and each record's Dupe line with its mark open.
  std::unique_ptr<char[]> folded(new char[count * kFoldedSize + 1]);
  std::vector<int32_t> handle_of(count), name_of(count), password_of(count);
  std::vector<int32_t> phone1_of(count), phone2_of(count);  // -1: blank, or phone2 as phone1
  std::vector<char> candidate(count), examined(count);
  std::vector<uint32_t> line_start(count + 1);
  std::string lines;
  lines.reserve(count * 48);
  GroupIds<40> handles(count), names(count);
  GroupIds<8> passwords(count);
  GroupIds<12> phones(2 * count);
  for (size_t i = 0; i < count; ++i) {
    const char* r = record(i);
    char* f = folded.get() + i * kFoldedSize;
    std::memcpy(f + kFoldedHandle, r + kHandle, 80);
    std::memcpy(f + kFoldedPassword, r + kPassword, 8);
    for (size_t b = 0; b < kFoldedSize; ++b) {
      if (static_cast<unsigned char>(f[b] - 'a') < 26) f[b] = static_cast<char>(f[b] - 32);
    }
    handle_of[i] = handles.Id(f + kFoldedHandle);
    name_of[i] = names.Id(f + kFoldedName);
    password_of[i] = passwords.Id(f + kFoldedPassword);
    static constexpr char kBlank[12] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    bool blank1 = std::memcmp(r + kPhone1, kBlank, 12) == 0;
    bool blank2 = std::memcmp(r + kPhone2, kBlank, 12) == 0;
    phone1_of[i] = blank1 ? -1 : phones.Id(r + kPhone1);
    phone2_of[i] = blank2 ? -1 : phones.Id(r + kPhone2);
    if (phone2_of[i] == phone1_of[i]) phone2_of[i] = -1;
    int16_t level;
    std::memcpy(&level, r + kLevel, sizeof level);
    candidate[i] = level > 0;
    examined[i] = level != 0;

    char line[kLongestLine];
    char* at = Put(line, "Dupe:  {----} #");
    at = PutNumber(at, static_cast<uint32_t>(i + 1));
    *at++ = ' ';
    at = PutField(at, r + kHandle, 40);
    at = Put(at, " (");
    at = PutField(at, r + kRealName, 40);
    at = Put(at, ")\r\n");
    line_start[i] = static_cast<uint32_t>(lines.size());
    lines.append(line, static_cast<size_t>(at - line));
  }
  line_start[count] = static_cast<uint32_t>(lines.size());
  Lists handle_lists, name_lists, phone_lists, password_lists;
  Fill(handle_lists, handles.keys.size(), handle_of, nullptr, candidate);
  Fill(name_lists, names.keys.size(), name_of, nullptr, candidate);
  Fill(phone_lists, phones.keys.size(), phone1_of, &phone2_of, candidate);
  Fill(password_lists, passwords.keys.size(), password_of, nullptr, candidate);

  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar",  "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};
  Out report{
      open((data + "/TESSIVAR.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (report.fd < 0) Fail("open TESSIVAR.TXT");
  char* at = Put(report.at, "Tessivar v1.01 Report for ");
  at = Put(at, kDays[date.tm_wday]);
  *at++ = ' ';
  at = Put(at, kMonths[date.tm_mon]);
  *at++ = ' ';
  at = PutNumber(at, static_cast<uint32_t>(date.tm_mday));
  at = Put(at, ", ");
  at = PutNumber(at, static_cast<uint32_t>(date.tm_year + 1900));
  at = PutRule(Put(at, "\r\n"));
  report.at = at;
  std::string restrict_list;

  int64_t phone_matches = 0;
  struct Match {
    int32_t number;
    char marks[4];
  };
  std::vector<Match> matches;
  for (size_t i = 0; i < count; ++i) {
    if (!examined[i]) continue;
    const int32_t n = static_cast<int32_t>(i + 1);
    // The examined user's lists: handle, real name, each of his phones, password.
    const int32_t* from[5] = {handle_lists.Begin(handle_of[i]), name_lists.Begin(name_of[i]),
                              nullptr, nullptr, password_lists.Begin(password_of[i])};
    const int32_t* to[5] = {handle_lists.End(handle_of[i]), name_lists.End(name_of[i]), nullptr,
                            nullptr, password_lists.End(password_of[i])};
    if (phone1_of[i] >= 0) {
      from[2] = phone_lists.Begin(phone1_of[i]);
      to[2] = phone_lists.End(phone1_of[i]);
    }
    if (phone2_of[i] >= 0) {
      from[3] = phone_lists.Begin(phone2_of[i]);
      to[3] = phone_lists.End(phone2_of[i]);
    }
    static constexpr char kMark[5] = {'H', 'R', '#', '#', 'P'};
    static constexpr int kPlace[5] = {0, 1, 2, 2, 3};
    matches.clear();
    for (;;) {
      int32_t k = INT32_MAX;
      for (int l = 0; l < 5; ++l) {
        if (from[l] != to[l] && *from[l] < k) k = *from[l];
      }
      if (k == INT32_MAX) break;
      Match match{k, {'-', '-', '-', '-'}};
      for (int l = 0; l < 5; ++l) {
        if (from[l] != to[l] && *from[l] == k) {
          match.marks[kPlace[l]] = kMark[l];
          ++from[l];
        }
      }
      if (k == n) continue;
      phone_matches += match.marks[2] == '#';
      matches.push_back(match);
    }
    if (matches.empty()) continue;

    const char* r = record(i);
    at = Put(report.Room(), "Name:  #");
    at = PutNumber(at, static_cast<uint32_t>(n));
    *at++ = ' ';
    at = PutField(at, r + kHandle, 40);
    at = Put(at, " (");
    at = PutField(at, r + kRealName, 40);
    at = Put(at, ")\r\n");
    report.at = at;
    at = Put(report.Room(), "Phone: ");
    at = PutField(at, r + kPhone1, 12);
    at = Put(at, " / ");
    at = PutField(at, r + kPhone2, 12);
    if (threshold >= 0 && phone_matches >= threshold) {
      at = Put(at, " (Added to RESTRICT.CBV)");
      for (size_t phone : {kPhone1, kPhone2}) {
        for (size_t b = 0; b < 12; ++b) restrict_list += Shown(r[phone + b]);
        restrict_list += "\r\n";
      }
    }
    at = Put(at, "\r\nPass:  ");
    size_t mask = 8;
    while (mask > 0 && r[kPassword + mask - 1] == ' ') --mask;
    std::memset(at, '*', mask);
    at = Put(at + mask, "\r\n");
    report.at = at;
    for (const Match& match : matches) {
      size_t k = static_cast<size_t>(match.number) - 1;
      size_t length = line_start[k + 1] - line_start[k];
      at = report.Room();
      std::memcpy(at, lines.data() + line_start[k], length);
      std::memcpy(at + 8, match.marks, 4);
      report.at = at + length;
    }
    report.at = PutRule(report.Room());
  }

  WriteAll(report.fd, report.buffer.get(), static_cast<size_t>(report.at - report.buffer.get()));
  if (close(report.fd) != 0) Fail("close TESSIVAR.TXT");
  if (!restrict_list.empty()) {
    int list =
        open((data + "/RESTRICT.CBV").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (list < 0) Fail("open RESTRICT.CBV");
    WriteAll(list, restrict_list.data(), restrict_list.size());
    if (close(list) != 0) Fail("close RESTRICT.CBV");
  }
  std::_Exit(0);
}
