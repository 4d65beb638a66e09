#include "user_file_cache/candidate_index.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "compare/alike.h"
#include "user_file_cache/typo_links.h"

namespace tessivar {

namespace {

/// Mixes the bits of a word well enough that keys of different values rarely meet.
uint64_t MixWord(uint64_t word) {
  word ^= word >> 33;
  word *= 0xFF51AFD7ED558CCDull;
  word ^= word >> 33;
  word *= 0xC4CEB9FE1A85EC53ull;
  return word ^ (word >> 33);
}

uint64_t NameKey(const FoldedName& folded) {
  uint64_t key = 0;
  for (uint64_t word : folded.words) key = MixWord(key ^ word);
  return key;
}

uint64_t PhoneKey(const PhoneWords& phone) {
  return MixWord(phone.head ^ MixWord(phone.tail));
}

/// The order of the entries: by key, then by record number.
bool EntryBefore(const CandidateIndexRec::Entry& a, const CandidateIndexRec::Entry& b) {
  return a.key != b.key ? a.key < b.key : a.number < b.number;
}

/// Sorts entries by EntryBefore. Entries made in record order, as the index makes them, are
/// sorted by their keys alone with a stable radix sort, a byte of the key at a time from the
/// lowest (passing by a byte that all keys share), in linear time; any others by comparisons.
void SortEntries(std::vector<CandidateIndexRec::Entry>& entries) {
  using Entry = CandidateIndexRec::Entry;
  const size_t count = entries.size();
  constexpr size_t kFewest = 256;  // below this the counting costs more than it gains
  if (count < kFewest ||
      !std::is_sorted(entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.number < b.number; })) {
    std::sort(entries.begin(), entries.end(), EntryBefore);
    return;
  }
  constexpr int kBytes = 8;
  std::vector<std::array<size_t, 256>> counts(kBytes);
  for (const Entry& entry : entries) {
    for (int b = 0; b < kBytes; ++b) ++counts[b][(entry.key >> (8 * b)) & 0xFF];
  }
  std::vector<Entry> other(count);
  Entry* from = entries.data();
  Entry* to = other.data();
  for (int b = 0; b < kBytes; ++b) {
    std::array<size_t, 256>& places = counts[b];
    if (places[(from[0].key >> (8 * b)) & 0xFF] == count) continue;  // one byte for all
    size_t place = 0;
    for (size_t& held : places) place += std::exchange(held, place);
    for (size_t i = 0; i < count; ++i) to[places[(from[i].key >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries.data()) entries.swap(other);
}

/// Notes, for every record with an entry in `entries` (sorted), the run of entries that share
/// its entry's key, as its run of kind `first`, or of `second` when it has a first already.
void NoteRuns(CandidateIndexRec& index, const std::vector<CandidateIndexRec::Entry>& entries,
              CandidateIndexRec::RunKind first, CandidateIndexRec::RunKind second) {
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].key == entries[begin].key) ++end;
    for (size_t i = begin; i < end; ++i) {
      auto& runs = index.runs[static_cast<size_t>(entries[i].number) - 1];
      runs[runs[first].end == 0 ? first : second] = {static_cast<uint32_t>(begin),
                                                     static_cast<uint32_t>(end)};
    }
    begin = end;
  }
}

/// Adds the numbers of the entries of the run `run`.
void AddRun(const std::vector<CandidateIndexRec::Entry>& entries, CandidateIndexRec::Run run,
            std::vector<int32_t>& numbers) {
  for (uint32_t i = run.begin; i < run.end; ++i) numbers.push_back(entries[i].number);
}

/// Whether a skeleton's entry of tag `entry_tag` may be alike one of number tag `tag`: its
/// number is the same, or either has none.
bool NumbersMayAgree(uint32_t entry_tag, uint32_t tag) {
  return tag == 0 || entry_tag == 0 || entry_tag == tag;
}

/// Adds the numbers of the entries of the skeletons' run `run` whose number does not tell them
/// apart from `tag`'s.
void AddAlikeRun(const std::vector<CandidateIndexRec::Entry>& entries, CandidateIndexRec::Run run,
                 uint32_t tag, std::vector<int32_t>& numbers) {
  for (uint32_t i = run.begin; i < run.end; ++i) {
    if (NumbersMayAgree(entries[i].tag, tag)) numbers.push_back(entries[i].number);
  }
}

/// Adds the numbers of the records whose skeleton's entry has `key` and a number that does not
/// tell them apart from `tag`'s.
void AddAlikeHolders(const std::vector<CandidateIndexRec::Entry>& entries, uint64_t key,
                     uint32_t tag, std::vector<int32_t>& numbers) {
  auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const auto& entry, uint64_t k) { return entry.key < k; });
  for (auto it = first; it != entries.end() && it->key == key; ++it) {
    if (NumbersMayAgree(it->tag, tag)) numbers.push_back(it->number);
  }
}

/// Adds the numbers of the records whose entry has `key`.
void AddHolders(const std::vector<CandidateIndexRec::Entry>& entries, uint64_t key,
                std::vector<int32_t>& numbers) {
  auto first = std::lower_bound(entries.begin(), entries.end(), key,
                                [](const auto& entry, uint64_t k) { return entry.key < k; });
  for (auto it = first; it != entries.end() && it->key == key; ++it) numbers.push_back(it->number);
}

}  // namespace

namespace {

/// Notes at each run's first entry of the skeletons' `entries` (sorted) whether all its entries
/// hold one skeleton and tell their numbers apart by their tags (`exact`). The forms are made
/// (by `make` from the field `field`) only for the runs of more than one entry.
template <typename Field>
void NoteSkeletonExactness(const std::vector<CandidateIndexRec::Entry>& entries,
                           const std::vector<UserRec>& records,
                           void (*make)(const char*, AlikeNameRec&), Field UserRec::*field,
                           std::vector<uint8_t>& exact) {
  exact.assign(entries.size(), 0);
  AlikeNameRec first, form;
  std::vector<std::pair<uint32_t, std::string>> numbers;  // (tag, number), reused
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].key == entries[begin].key) ++end;
    bool all = true;
    if (end - begin > 1) {
      make(records[static_cast<size_t>(entries[begin].number) - 1].*field, first);
      // Mostly a run's numbers are all one number (or none): then nothing needs telling apart.
      bool one_number = true;
      numbers.clear();
      for (size_t i = begin + 1; all && i < end; ++i) {
        make(records[static_cast<size_t>(entries[i].number) - 1].*field, form);
        // An empty skeleton is alike nothing (NamesAlike): such a run proves nothing.
        all = !first.skeleton.empty() && form.skeleton == first.skeleton;
        if (one_number && form.number != first.number) {
          one_number = false;
          for (size_t j = begin; j < i; ++j) numbers.emplace_back(entries[j].tag, first.number);
        }
        if (!one_number) numbers.emplace_back(entries[i].tag, form.number);
      }
      std::sort(numbers.begin(), numbers.end());
      for (size_t i = 1; all && i < numbers.size(); ++i) {
        all =
            numbers[i].first != numbers[i - 1].first || numbers[i].second == numbers[i - 1].second;
      }
    }
    exact[begin] = all ? 1 : 0;
    begin = end;
  }
}

/// The alike keys of every candidate record, made here once for the whole copy.
void BuildAlikeKeys(CandidateIndexRec& index, const std::vector<UserRec>& records) {
  const bool closed_too = index.closed_too;
  index.alike = true;
  AlikeFieldsRec forms;  // reused from record to record
  // The records one typo apart are found from the same forms; a record that is no candidate may
  // still be examined, and needs its links too.
  TypoLinksBuilder typo;
  StartTypoLinks(typo, records.size());
  index.alike_keys.assign(records.size(), CandidateIndexRec::AlikeKeys{});
  for (size_t i = 0; i < records.size(); ++i) {
    const UserRec& user = records[i];
    if (user.ActiveLevel <= 0 && !closed_too) {
      MakeAlikeFields(user, false, true, true, forms);
      AddTypoRecord(typo, static_cast<uint32_t>(i), forms.real_name, AlikeNameKey(user.RealName),
                    forms.phone1, forms.phone2);
      continue;  // never a candidate
    }
    int32_t number = static_cast<int32_t>(i + 1);
    // A handle's skeleton is compared in the scan: its key and its number's tag are all the
    // index needs of it.
    MakeAlikeFields(user, false, true, true, forms);
    uint64_t handle = AlikeHandleKey(user.Handle);
    uint64_t name = AlikeNameKey(user.RealName);
    if (handle != 0) {
      index.handle_skeletons.push_back({handle, number, FieldNumberTag(user.Handle)});
    }
    if (name != 0) index.name_skeletons.push_back({name, number, NumberTag(forms.real_name)});
    // A placeholder is alike nothing; a number given twice is held once.
    uint64_t phone1 = forms.phone1.placeholder ? 0 : AlikePhoneKey(user.Phone1);
    uint64_t phone2 = forms.phone2.placeholder ? 0 : AlikePhoneKey(user.Phone2);
    if (phone1 != 0) index.phone_digits.push_back({phone1, number});
    if (phone2 != 0 && phone2 != phone1) index.phone_digits.push_back({phone2, number});
    index.alike_keys[i] = {handle,
                           name,
                           phone1,
                           phone2,
                           handle != 0 ? FieldNumberTag(user.Handle) : 0,
                           name != 0 ? NumberTag(forms.real_name) : 0};
    AddTypoRecord(typo, static_cast<uint32_t>(i), forms.real_name, name, forms.phone1,
                  forms.phone2);
  }
  for (auto* entries : {&index.handle_skeletons, &index.name_skeletons, &index.phone_digits}) {
    SortEntries(*entries);
  }
  NoteRuns(index, index.handle_skeletons, CandidateIndexRec::kHandleSkeletonRun,
           CandidateIndexRec::kHandleSkeletonRun);
  NoteRuns(index, index.name_skeletons, CandidateIndexRec::kNameSkeletonRun,
           CandidateIndexRec::kNameSkeletonRun);
  NoteRuns(index, index.phone_digits, CandidateIndexRec::kDigitsRun,
           CandidateIndexRec::kSecondDigitsRun);
  NoteSkeletonExactness(index.handle_skeletons, records, MakeHandleSkeleton, &UserRec::Handle,
                        index.handle_skeletons_exact);
  NoteSkeletonExactness(index.name_skeletons, records, MakeNameSkeleton, &UserRec::RealName,
                        index.name_skeletons_exact);
  FinishTypoLinks(typo, records, closed_too, index.typo);
}

/// Sorts `numbers`, made of runs that are each in record order (the entries of one key, the
/// links of one record), and leaves each number once: each run is merged into those before it,
/// where it does not simply follow them. Many runs out of order are sorted as a whole.
void SortCandidates(std::vector<int32_t>& numbers) {
  constexpr size_t kMostMerges = 16;
  size_t merges = 0;
  for (size_t i = 1; i < numbers.size() && merges <= kMostMerges; ++i) {
    merges += numbers[i] < numbers[i - 1];
  }
  if (merges > kMostMerges) {
    std::sort(numbers.begin(), numbers.end());
  } else if (merges > 0) {
    for (size_t i = 1; i < numbers.size(); ++i) {
      if (numbers[i] >= numbers[i - 1]) continue;
      size_t end = i + 1;
      while (end < numbers.size() && numbers[end] >= numbers[end - 1]) ++end;
      std::inplace_merge(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(i),
                         numbers.begin() + static_cast<std::ptrdiff_t>(end));
      i = end - 1;
    }
  }
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

/// Adds the records one typo away from record `own_record`.
void AddTypoLinks(const TypoLinksRec& typo, int32_t own_record, std::vector<int32_t>& numbers) {
  const int32_t* links = nullptr;
  size_t count = 0;
  if (!TypoLinksOf(typo, own_record, links, count)) return;
  numbers.insert(numbers.end(), links, links + count);
}

}  // namespace

namespace {

/// The exact comparisons' entries of record `number`, `user`, when it can be a candidate.
void AddExactEntries(CandidateIndexRec& index, const UserRec& user, int32_t number) {
  if (user.ActiveLevel <= 0 && !index.closed_too) return;  // never a candidate
  index.handles.push_back({NameKey(FoldName(user.Handle)), number});
  index.names.push_back({NameKey(FoldName(user.RealName)), number});
  PhoneWords phone1 = LoadPhone(user.Phone1);
  PhoneWords phone2 = LoadPhone(user.Phone2);
  if (!(phone1 == kBlankPhone)) index.phones.push_back({PhoneKey(phone1), number});
  if (!(phone2 == kBlankPhone) && !(phone2 == phone1)) {
    index.phones.push_back({PhoneKey(phone2), number});
  }
  // Eight folded bytes are their own key.
  index.passwords.push_back({FoldWord(LoadWord(user.Password)), number});
}

/// Notes at each run's first entry whether all its entries hold the value of the first (`same`).
template <typename Same>
void NoteExactness(const std::vector<CandidateIndexRec::Entry>& entries,
                   std::vector<uint8_t>& exact, Same same) {
  exact.assign(entries.size(), 0);
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    bool all = true;
    for (; end < entries.size() && entries[end].key == entries[begin].key; ++end) {
      all = all && same(entries[begin], entries[end]);
    }
    exact[begin] = all ? 1 : 0;
    begin = end;
  }
}

bool SameFolded(const FoldedName& a, const FoldedName& b) {
  for (size_t i = 0; i < kNameWords; ++i) {
    if (a.words[i] != b.words[i]) return false;
  }
  return true;
}

/// The phone of `user` that an entry of key `key` stands for; false when both phones have that
/// key and differ, so that the entry stands for no one value.
bool PhoneOfKey(const UserRec& user, uint64_t key, PhoneWords& phone) {
  PhoneWords phone1 = LoadPhone(user.Phone1);
  PhoneWords phone2 = LoadPhone(user.Phone2);
  bool first = !(phone1 == kBlankPhone) && PhoneKey(phone1) == key;
  bool second = !(phone2 == kBlankPhone) && PhoneKey(phone2) == key;
  if (first && second && !(phone1 == phone2)) return false;
  phone = first ? phone1 : phone2;
  return first || second;
}

/// Which runs of the exact entries hold one value alone. Passwords need no look: eight folded
/// bytes are their own key.
void NoteExactValues(CandidateIndexRec& index, const std::vector<UserRec>& records) {
  auto record = [&records](const CandidateIndexRec::Entry& entry) -> const UserRec& {
    return records[static_cast<size_t>(entry.number) - 1];
  };
  NoteExactness(index.handles, index.handles_exact, [&](const auto& a, const auto& b) {
    return SameFolded(FoldName(record(a).Handle), FoldName(record(b).Handle));
  });
  NoteExactness(index.names, index.names_exact, [&](const auto& a, const auto& b) {
    return SameFolded(FoldName(record(a).RealName), FoldName(record(b).RealName));
  });
  NoteExactness(index.phones, index.phones_exact, [&](const auto& a, const auto& b) {
    PhoneWords x, y;
    return PhoneOfKey(record(a), a.key, x) && PhoneOfKey(record(b), b.key, y) && x == y;
  });
  // Each record's own, beside its runs.
  index.own_runs_exact.assign(index.runs.size(), 0);
  for (size_t k = 0; k < index.runs.size(); ++k) {
    const auto& runs = index.runs[k];
    uint8_t bits = 0;
    auto note = [&](const std::vector<uint8_t>& exact, CandidateIndexRec::RunKind kind) {
      const CandidateIndexRec::Run run = runs[kind];
      if (run.end != 0 && exact[run.begin] != 0) bits |= static_cast<uint8_t>(1u << kind);
    };
    note(index.handles_exact, CandidateIndexRec::kHandleRun);
    note(index.names_exact, CandidateIndexRec::kNameRun);
    note(index.phones_exact, CandidateIndexRec::kPhoneRun);
    note(index.phones_exact, CandidateIndexRec::kSecondPhoneRun);
    index.own_runs_exact[k] = bits;
  }
  for (auto [entries, numbers] : {std::pair{&index.handles, &index.handle_numbers},
                                  std::pair{&index.names, &index.name_numbers},
                                  std::pair{&index.phones, &index.phone_numbers},
                                  std::pair{&index.passwords, &index.password_numbers}}) {
    numbers->resize(entries->size());
    for (size_t i = 0; i < entries->size(); ++i) (*numbers)[i] = (*entries)[i].number;
  }
}

/// Every record's runs of the exact entries, noted afresh.
void NoteExactRuns(CandidateIndexRec& index, size_t records) {
  index.runs.assign(records, {});
  NoteRuns(index, index.handles, CandidateIndexRec::kHandleRun, CandidateIndexRec::kHandleRun);
  NoteRuns(index, index.names, CandidateIndexRec::kNameRun, CandidateIndexRec::kNameRun);
  NoteRuns(index, index.phones, CandidateIndexRec::kPhoneRun, CandidateIndexRec::kSecondPhoneRun);
  NoteRuns(index, index.passwords, CandidateIndexRec::kPasswordRun,
           CandidateIndexRec::kPasswordRun);
}

}  // namespace

bool UpdateIndex(CandidateIndexRec& index, const std::vector<UserRec>& records,
                 const std::vector<int32_t>& changed, size_t indexed_count, uint64_t generation) {
  if (index.alike || index.generation == 0) return false;
  // The records whose entries go: the changed ones, and those the file no longer holds.
  std::vector<char> gone(std::max(records.size(), indexed_count) + 1, 0);
  for (int32_t n : changed) gone[static_cast<size_t>(n)] = 1;
  for (size_t n = records.size() + 1; n <= indexed_count; ++n) gone[n] = 1;
  CandidateIndexRec fresh;
  fresh.closed_too = index.closed_too;
  for (int32_t n : changed) {
    if (static_cast<size_t>(n) <= records.size()) {
      AddExactEntries(fresh, records[static_cast<size_t>(n) - 1], n);
    }
  }
  std::vector<CandidateIndexRec::Entry> merged;
  for (auto [entries, added] :
       {std::pair{&index.handles, &fresh.handles}, std::pair{&index.names, &fresh.names},
        std::pair{&index.phones, &fresh.phones}, std::pair{&index.passwords, &fresh.passwords}}) {
    SortEntries(*added);
    merged.clear();
    merged.reserve(entries->size() + added->size());
    auto next = added->begin();
    for (const CandidateIndexRec::Entry& entry : *entries) {
      if (gone[static_cast<size_t>(entry.number)]) continue;
      while (next != added->end() && EntryBefore(*next, entry)) merged.push_back(*next++);
      merged.push_back(entry);
    }
    merged.insert(merged.end(), next, added->end());
    entries->swap(merged);
  }
  NoteExactRuns(index, records.size());
  NoteExactValues(index, records);
  index.generation = generation;
  return true;
}

void BuildIndex(CandidateIndexRec& index, const std::vector<UserRec>& records, uint64_t generation,
                bool alike, bool closed_too) {
  index = CandidateIndexRec();
  index.closed_too = closed_too;
  // Room for every entry at once: the index stays as small as its entries (16 bytes for each
  // value of a possible candidate, five values at most to a 1,048-byte record).
  for (auto* entries : {&index.handles, &index.names, &index.passwords}) {
    entries->reserve(records.size());
  }
  index.phones.reserve(2 * records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    AddExactEntries(index, records[i], static_cast<int32_t>(i + 1));
  }
  for (auto* entries : {&index.handles, &index.names, &index.phones, &index.passwords}) {
    SortEntries(*entries);
  }
  NoteExactRuns(index, records.size());
  NoteExactValues(index, records);
  if (alike) BuildAlikeKeys(index, records);
  index.generation = generation;
}

bool TypoLinksOf(const TypoLinksRec& typo, int32_t own_record, const int32_t*& links,
                 size_t& count) {
  size_t k = static_cast<size_t>(own_record);
  if (own_record <= 0 || k >= typo.begin.size()) return false;
  links = typo.numbers.data() + typo.begin[k - 1];
  count = typo.begin[k] - typo.begin[k - 1];
  return true;
}

namespace {

/// Merges the run [at, end) of entries, in record order, into `matches` (in record order too):
/// a record already there gets `flag` set, any other goes in in its place with `flag` alone.
/// From the back, in place: each node moves once, and a long run costs a step an entry.
void MergeRun(std::vector<MatchNode>& matches, const int32_t* at, const int32_t* end,
              bool MatchNode::*flag) {
  const size_t held = matches.size();
  const size_t most = held + static_cast<size_t>(end - at);
  matches.insert(matches.end(), most - held, MatchNode());  // copies, not made one by one
  MatchNode* nodes = matches.data();
  size_t from = held;  // nodes[0, from) are still to merge
  size_t to = most;    // nodes[to, most) are merged
  const int32_t* entry = end;
  while (entry != at) {
    const int32_t number = entry[-1];
    if (from > 0 && nodes[from - 1].Number > number) {
      nodes[--to] = nodes[--from];
      continue;
    }
    --entry;
    if (from > 0 && nodes[from - 1].Number == number) {
      nodes[--to] = nodes[--from];
    } else {
      MatchNode node;
      node.Number = number;
      nodes[--to] = node;
    }
    nodes[to].*flag = true;
  }
  // What is left before them is in place already, unless records were in both.
  if (to != from) {
    std::move(nodes + to, nodes + most, nodes + from);
    matches.resize(from + (most - to));
  }
}

/// The comparisons a record of the runs matched, as bits: 1 handle, 2 real name, 4 phone,
/// 8 password.
struct HeldMatch {
  int32_t number;
  unsigned bits;
};

/// Puts `number` with `bit` into `held` (`count` of them, in record order): its bit added where
/// it is there, else put in its place.
void HoldMatch(HeldMatch* held, size_t& count, int32_t number, unsigned bit) {
  size_t at = count;
  while (at > 0 && held[at - 1].number > number) --at;
  if (at > 0 && held[at - 1].number == number) {
    held[at - 1].bits |= bit;
    return;
  }
  std::move_backward(held + at, held + count, held + count + 1);
  held[at] = {number, bit};
  ++count;
}

/// Sets `matches` to the merge of `held` (in record order) and the run [at, end) of bit `bit`,
/// each node made once, in its place.
void MergeHeldWithRun(std::vector<MatchNode>& matches, const HeldMatch* held, size_t count,
                      const int32_t* at, const int32_t* end, unsigned bit) {
  matches.clear();
  matches.reserve(count + static_cast<size_t>(end - at));
  size_t next = 0;
  // A node for each set of bits, made once.
  MatchNode kinds[16];
  for (unsigned bits = 0; bits < 16; ++bits) {
    kinds[bits].HandleMatch = (bits & 1) != 0;
    kinds[bits].NameMatch = (bits & 2) != 0;
    kinds[bits].PhoneMatch = (bits & 4) != 0;
    kinds[bits].PasswordMatch = (bits & 8) != 0;
  }
  auto put = [&matches, &kinds](int32_t number, unsigned bits) {
    MatchNode node = kinds[bits];
    node.Number = number;
    matches.push_back(node);
  };
  for (; at != end; ++at) {
    for (; next < count && held[next].number < *at; ++next) put(held[next].number, held[next].bits);
    unsigned bits = bit;
    if (next < count && held[next].number == *at) bits |= held[next++].bits;
    put(*at, bits);
  }
  for (; next < count; ++next) put(held[next].number, held[next].bits);
}

}  // namespace

bool ExactMatches(const CandidateIndexRec& index, const std::vector<UserRec>& records,
                  const ExaminedFields& examined, int32_t own_record,
                  std::vector<MatchNode>& matches, bool alike_apart) {
  matches.clear();
  const Comparisons& compare = examined.compare;
  if ((compare.AnyAlike() && !alike_apart) || index.closed_too || own_record < 1 ||
      static_cast<size_t>(own_record) > index.runs.size() ||
      static_cast<size_t>(own_record) > records.size()) {
    return false;
  }
  const auto& runs = index.runs[static_cast<size_t>(own_record) - 1];
  // His own entries, where they exist: he is a candidate himself.
  if (runs[CandidateIndexRec::kHandleRun].end == 0) return false;
  const UserRec& own = records[static_cast<size_t>(own_record) - 1];
  if (!SameFolded(FoldName(own.Handle), examined.Handle) ||
      !SameFolded(FoldName(own.RealName), examined.RealName) ||
      !(LoadPhone(own.Phone1) == examined.Phone1) || !(LoadPhone(own.Phone2) == examined.Phone2) ||
      FoldWord(LoadWord(own.Password)) != examined.Password) {
    return false;
  }
  // The lists to merge: each run's numbers with the comparison it stands for.
  struct List {
    const int32_t* at;
    const int32_t* end;
    bool MatchNode::*flag;  ///< the comparison it stands for
    unsigned bit;           ///< the same as HeldMatch's bit
  };
  List lists[5];
  int count = 0;
  const uint8_t exact = index.own_runs_exact[static_cast<size_t>(own_record) - 1];
  // False where a run of a kind whose values may differ holds more than one value.
  auto add = [&](const std::vector<int32_t>& numbers, CandidateIndexRec::RunKind kind, bool checked,
                 bool MatchNode::*flag) {
    const CandidateIndexRec::Run run = runs[kind];
    if (run.end == 0) return true;
    if (checked && (exact & (1u << kind)) == 0) return false;
    const unsigned bit = flag == &MatchNode::HandleMatch  ? 1u
                         : flag == &MatchNode::NameMatch  ? 2u
                         : flag == &MatchNode::PhoneMatch ? 4u
                                                          : 8u;
    lists[count++] = {numbers.data() + run.begin, numbers.data() + run.end, flag, bit};
    return true;
  };
  if ((compare.handles &&
       !add(index.handle_numbers, CandidateIndexRec::kHandleRun, true, &MatchNode::HandleMatch)) ||
      (compare.names &&
       !add(index.name_numbers, CandidateIndexRec::kNameRun, true, &MatchNode::NameMatch)) ||
      (compare.phones &&
       (!add(index.phone_numbers, CandidateIndexRec::kPhoneRun, true, &MatchNode::PhoneMatch) ||
        !add(index.phone_numbers, CandidateIndexRec::kSecondPhoneRun, true,
             &MatchNode::PhoneMatch))) ||
      (compare.passwords && !add(index.password_numbers, CandidateIndexRec::kPasswordRun, false,
                                 &MatchNode::PasswordMatch))) {
    matches.clear();
    return false;
  }
  // The shorter lists first, so that the longest (a common password's) is merged in once.
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && lists[j].end - lists[j].at < lists[j - 1].end - lists[j - 1].at; --j) {
      std::swap(lists[j], lists[j - 1]);
    }
  }
  // The shorter ones gathered in record order, when they are few, then merged with the longest:
  // each node is made once, in its place.
  constexpr size_t kFew = 32;
  size_t few = 0;
  for (int i = 0; i + 1 < count; ++i) few += static_cast<size_t>(lists[i].end - lists[i].at);
  if (count > 0 && few <= kFew) {
    HeldMatch held[kFew];
    size_t held_count = 0;
    for (int i = 0; i + 1 < count; ++i) {
      for (const int32_t* at = lists[i].at; at != lists[i].end; ++at) {
        HoldMatch(held, held_count, *at, lists[i].bit);
      }
    }
    const List& longest = lists[count - 1];
    MergeHeldWithRun(matches, held, held_count, longest.at, longest.end, longest.bit);
  } else {
    for (int i = 0; i < count; ++i) MergeRun(matches, lists[i].at, lists[i].end, lists[i].flag);
  }
  // The users are examined in record order: the next one's runs lie anywhere among the entries,
  // and are fetched while this one's entry is made.
  if (static_cast<size_t>(own_record) < index.runs.size()) {
    const auto& next = index.runs[static_cast<size_t>(own_record)];
    __builtin_prefetch(index.handle_numbers.data() + next[CandidateIndexRec::kHandleRun].begin);
    __builtin_prefetch(index.name_numbers.data() + next[CandidateIndexRec::kNameRun].begin);
    __builtin_prefetch(index.phone_numbers.data() + next[CandidateIndexRec::kPhoneRun].begin);
    __builtin_prefetch(index.phone_numbers.data() + next[CandidateIndexRec::kSecondPhoneRun].begin);
    __builtin_prefetch(index.password_numbers.data() + next[CandidateIndexRec::kPasswordRun].begin);
  }
  return true;
}

namespace {

/// Adds the records of the alike runs of record `own_record`, which has its entries, and the
/// records one typo away from it.
void AddOwnAlikeRuns(const CandidateIndexRec& index, const ExaminedFields& examined,
                     int32_t own_record, std::vector<int32_t>& numbers) {
  const auto& runs = index.runs[static_cast<size_t>(own_record) - 1];
  const Comparisons& compare = examined.compare;
  if (compare.alike_handles) {
    AddAlikeRun(index.handle_skeletons, runs[CandidateIndexRec::kHandleSkeletonRun],
                NumberTag(examined.alike.handle), numbers);
  }
  if (compare.alike_names) {
    AddAlikeRun(index.name_skeletons, runs[CandidateIndexRec::kNameSkeletonRun],
                NumberTag(examined.alike.real_name), numbers);
  }
  if (compare.alike_phones) {
    AddRun(index.phone_digits, runs[CandidateIndexRec::kDigitsRun], numbers);
    AddRun(index.phone_digits, runs[CandidateIndexRec::kSecondDigitsRun], numbers);
  }
  if (compare.alike_names || compare.alike_phones) AddTypoLinks(index.typo, own_record, numbers);
}

}  // namespace

bool OwnSkeletonRunExact(const CandidateIndexRec& index, int32_t own_record, bool handles) {
  if (own_record < 1 || static_cast<size_t>(own_record) > index.runs.size()) return false;
  CandidateIndexRec::Run run =
      index
          .runs[static_cast<size_t>(own_record) - 1][handles ? CandidateIndexRec::kHandleSkeletonRun
                                                             : CandidateIndexRec::kNameSkeletonRun];
  const std::vector<uint8_t>& exact =
      handles ? index.handle_skeletons_exact : index.name_skeletons_exact;
  return run.end != 0 && run.begin < exact.size() && exact[run.begin] != 0;
}

void AlikeCandidates(const CandidateIndexRec& index, const ExaminedFields& examined,
                     int32_t own_record, std::vector<int32_t>& numbers) {
  numbers.clear();
  if (own_record < 1 || static_cast<size_t>(own_record) > index.runs.size()) return;
  AddOwnAlikeRuns(index, examined, own_record, numbers);
  SortCandidates(numbers);
}

void Candidates(const CandidateIndexRec& index, const ExaminedFields& examined, int32_t own_record,
                std::vector<int32_t>& numbers) {
  numbers.clear();
  // Every record that can be a candidate has a handle entry: one that has none is looked up.
  if (own_record >= 1 && static_cast<size_t>(own_record) <= index.runs.size() &&
      index.runs[static_cast<size_t>(own_record) - 1][CandidateIndexRec::kHandleRun].end != 0) {
    // The record's own entries exist exactly where the lookups below would look: a blank phone,
    // an empty skeleton, a placeholder, a second value equal to the first have none.
    const auto& runs = index.runs[static_cast<size_t>(own_record) - 1];
    const Comparisons& compare = examined.compare;
    if (compare.handles) AddRun(index.handles, runs[CandidateIndexRec::kHandleRun], numbers);
    if (compare.names) AddRun(index.names, runs[CandidateIndexRec::kNameRun], numbers);
    if (compare.phones) {
      AddRun(index.phones, runs[CandidateIndexRec::kPhoneRun], numbers);
      AddRun(index.phones, runs[CandidateIndexRec::kSecondPhoneRun], numbers);
    }
    if (compare.passwords) {
      AddRun(index.passwords, runs[CandidateIndexRec::kPasswordRun], numbers);
    }
    AddOwnAlikeRuns(index, examined, own_record, numbers);
    SortCandidates(numbers);
    return;
  }
  if (examined.compare.handles) AddHolders(index.handles, NameKey(examined.Handle), numbers);
  if (examined.compare.names) AddHolders(index.names, NameKey(examined.RealName), numbers);
  if (examined.compare.phones) {
    // A candidate's phone matches one of the examined user's; a blank one matches nothing.
    if (!(examined.Phone1 == kBlankPhone)) {
      AddHolders(index.phones, PhoneKey(examined.Phone1), numbers);
    }
    if (!(examined.Phone2 == kBlankPhone) && !(examined.Phone2 == examined.Phone1)) {
      AddHolders(index.phones, PhoneKey(examined.Phone2), numbers);
    }
  }
  if (examined.compare.passwords) AddHolders(index.passwords, examined.Password, numbers);
  const ExaminedFields::AlikeKeys& keys = examined.keys;
  if (examined.compare.alike_handles && keys.handle != 0) {
    AddAlikeHolders(index.handle_skeletons, keys.handle, NumberTag(examined.alike.handle), numbers);
  }
  if (examined.compare.alike_names && keys.name != 0) {
    AddAlikeHolders(index.name_skeletons, keys.name, NumberTag(examined.alike.real_name), numbers);
  }
  if (examined.compare.alike_phones) {
    if (keys.phone1 != 0) AddHolders(index.phone_digits, keys.phone1, numbers);
    if (keys.phone2 != 0 && keys.phone2 != keys.phone1) {
      AddHolders(index.phone_digits, keys.phone2, numbers);
    }
  }
  // The records one typo away are linked to the records of the copy: a user who is none of them
  // is compared with every record that can be a candidate, as a pass over the file would.
  if ((examined.typo.names || examined.typo.phones) && own_record != 0) {
    AddTypoLinks(index.typo, own_record, numbers);
  } else if (examined.typo.names || examined.typo.phones) {
    for (size_t k = 1; k <= index.runs.size(); ++k) {
      if (index.runs[k - 1][CandidateIndexRec::kHandleRun].end != 0) {
        numbers.push_back(static_cast<int32_t>(k));
      }
    }
  }
  SortCandidates(numbers);
}

}  // namespace tessivar
