#include "user_file_cache/typo_links.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "compare/alike.h"
#include "compare/alike_typo.h"

namespace tessivar {

namespace {

// A key and the value it is of, in one number, so that the keys of a large copy stay small: the
// key's high bits above the value's place. Two values whose keys agree in those bits are
// compared by the rule; that keys of values not alike agree now and then costs a comparison.
constexpr int kValueBits = 26;
constexpr uint64_t kValueMask = (uint64_t{1} << kValueBits) - 1;

/// Sorts `entries` by their keys' bits (those above the value's), 13 at a time from the lowest
/// (a radix sort): a copy has a million entries or more, which this sorts in three passes over
/// them, each through counts that stay in the processor's cache. The order of the values of one
/// key does not matter.
void SortEntries(std::vector<uint64_t>& entries) {
  constexpr int kDigitBits = 13;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<uint64_t> sorted(entries.size());
  std::vector<uint32_t> counts(kDigits);
  for (int shift = kValueBits; shift < 64; shift += kDigitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (uint64_t entry : entries) ++counts[(entry >> shift) & (kDigits - 1)];
    uint32_t place = 0;
    for (uint32_t& count : counts) {
      uint32_t here = count;
      count = place;
      place += here;
    }
    for (uint64_t entry : entries) sorted[counts[(entry >> shift) & (kDigits - 1)]++] = entry;
    entries.swap(sorted);
  }
}

/// The pairs of values (lower first) whose keys agree, each once. `keys_of(v, keys)` appends
/// the keys of value v.
template <typename KeysOf>
std::vector<std::pair<uint32_t, uint32_t>> ValuesSharingAKey(size_t values, KeysOf keys_of) {
  std::vector<uint64_t> entries;
  entries.reserve(values * 12);  // about as many keys as a value has symbols
  std::vector<uint64_t> keys;
  for (uint32_t v = 0; v < values; ++v) {
    keys.clear();
    keys_of(v, keys);
    for (uint64_t key : keys) entries.push_back((key & ~kValueMask) | v);
  }
  SortEntries(entries);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && (entries[end] >> kValueBits) == (entries[begin] >> kValueBits)) {
      ++end;
    }
    for (size_t i = begin; i < end; ++i) {
      for (size_t j = i + 1; j < end; ++j) {
        uint32_t a = static_cast<uint32_t>(entries[i] & kValueMask);
        uint32_t b = static_cast<uint32_t>(entries[j] & kValueMask);
        if (a != b) pairs.emplace_back(a, b);  // a value's own keys may agree with each other
      }
    }
    begin = end;
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

/// The distinct values of the records: for value v, its records are members[begin[v]] up to
/// members[begin[v + 1]].
struct Distinct {
  std::vector<uint32_t> begin;
  std::vector<uint32_t> members;
};

/// A phone's digits four bits each, with their count in the lowest four: one number per phone.
uint64_t PhoneValue(const PhoneDigitsRec& phone) {
  uint64_t value = 0;
  for (size_t i = 0; i < phone.count; ++i) {
    value = value << 4 | static_cast<uint64_t>(phone.digits[i] - '0');
  }
  return value << 4 | phone.count;
}

PhoneDigitsRec PhoneOfValue(uint64_t value) {
  PhoneDigitsRec phone;
  phone.count = static_cast<uint8_t>(value & 15);
  for (size_t i = phone.count; i > 0; --i) {
    value >>= 4;
    phone.digits[i - 1] = static_cast<char>('0' + (value & 15));
  }
  phone.placeholder = false;
  return phone;
}

}  // namespace

void StartTypoLinks(TypoLinksBuilder& builder, size_t records) {
  builder = TypoLinksBuilder();
  builder.skeletons.resize(records);
  builder.number_tags.assign(records, 0);
  builder.names.reserve(records);
  builder.phones.reserve(2 * records);
}

void AddTypoRecord(TypoLinksBuilder& builder, uint32_t index, AlikeNameRec& real_name,
                   uint64_t name_key, const PhoneDigitsRec& phone1, const PhoneDigitsRec& phone2) {
  if (name_key != 0 && !real_name.skeleton.empty()) {
    builder.names.emplace_back(name_key, index);
    builder.number_tags[index] = NumberTag(real_name);
    builder.skeletons[index] = std::move(real_name.skeleton);
    real_name.skeleton.clear();
  }
  for (const PhoneDigitsRec* phone : {&phone1, &phone2}) {
    if (!phone->placeholder) builder.phones.emplace_back(PhoneValue(*phone), index);
  }
}

void FinishTypoLinks(TypoLinksBuilder& builder, const std::vector<UserRec>& records,
                     bool closed_too, TypoLinksRec& links) {
  links = TypoLinksRec();
  // Record b is named for record a when b is a candidate. Every record gets its links, whatever
  // its level: the index must answer for any record that is examined.
  auto candidate = [&](uint32_t i) { return records[i].ActiveLevel > 0 || closed_too; };
  std::vector<std::pair<int32_t, int32_t>> linked;
  auto link = [&](uint32_t a, uint32_t b) {
    if (candidate(b)) linked.emplace_back(static_cast<int32_t>(a + 1), static_cast<int32_t>(b + 1));
    if (candidate(a)) linked.emplace_back(static_cast<int32_t>(b + 1), static_cast<int32_t>(a + 1));
  };
  AlikeNameRec form, other;  // reused

  // Real names: the distinct skeletons, by their key, then by the skeleton itself for two that
  // share a key.
  const std::vector<uint32_t>& number_tags = builder.number_tags;
  std::vector<std::string> skeletons;
  Distinct names;
  {
    std::vector<std::pair<uint64_t, uint32_t>>& by_key = builder.names;
    std::sort(by_key.begin(), by_key.end());
    std::vector<std::pair<std::string, uint32_t>> group;
    for (size_t begin = 0; begin < by_key.size();) {
      if (begin + 1 == by_key.size() || by_key[begin + 1].first != by_key[begin].first) {
        // Nearly every key is one record's: its skeleton is one value.
        uint32_t i = by_key[begin].second;
        names.begin.push_back(static_cast<uint32_t>(names.members.size()));
        names.members.push_back(i);
        skeletons.push_back(std::move(builder.skeletons[i]));
        ++begin;
        continue;
      }
      size_t end = begin;
      group.clear();
      for (; end < by_key.size() && by_key[end].first == by_key[begin].first; ++end) {
        uint32_t i = by_key[end].second;
        group.emplace_back(std::move(builder.skeletons[i]), i);
      }
      std::sort(group.begin(), group.end());
      for (size_t g = 0; g < group.size(); ++g) {
        if (g == 0 || group[g].first != group[g - 1].first) {
          names.begin.push_back(static_cast<uint32_t>(names.members.size()));
          skeletons.push_back(group[g].first);
        }
        names.members.push_back(group[g].second);
      }
      begin = end;
    }
    names.begin.push_back(static_cast<uint32_t>(names.members.size()));
    by_key = {};
    builder.skeletons = {};
  }
  auto skeleton_form = [&skeletons](uint32_t v, AlikeNameRec& out) {
    out.skeleton = skeletons[v];
    out.number.clear();
  };
  // Skeletons one typo apart, compared without their numbers, then each two records that hold
  // them whose numbers do not tell them apart.
  auto name_pairs = ValuesSharingAKey(skeletons.size(), [&](uint32_t v, std::vector<uint64_t>& k) {
    skeleton_form(v, form);
    NameTypoKeys(form, k);
  });
  for (auto [a, b] : name_pairs) {
    skeleton_form(a, form);
    skeleton_form(b, other);
    if (!NamesOneTypoApart(form, other)) continue;
    for (uint32_t m = names.begin[a]; m < names.begin[a + 1]; ++m) {
      for (uint32_t n = names.begin[b]; n < names.begin[b + 1]; ++n) {
        uint32_t ra = names.members[m], rb = names.members[n];
        uint32_t ta = number_tags[ra], tb = number_tags[rb];
        if (ta == 0 || tb == 0 || ta == tb) link(ra, rb);
      }
    }
  }
  skeletons = std::vector<std::string>();
  names = Distinct();
  builder.number_tags = {};

  // Phones: the distinct digits of the phones that are no placeholder.
  std::vector<uint64_t> phone_values;
  Distinct phones;
  {
    std::vector<std::pair<uint64_t, uint32_t>>& by_value = builder.phones;
    std::sort(by_value.begin(), by_value.end());
    by_value.erase(std::unique(by_value.begin(), by_value.end()), by_value.end());
    for (size_t p = 0; p < by_value.size(); ++p) {
      if (p == 0 || by_value[p].first != by_value[p - 1].first) {
        phones.begin.push_back(static_cast<uint32_t>(phones.members.size()));
        phone_values.push_back(by_value[p].first);
      }
      phones.members.push_back(by_value[p].second);
    }
    phones.begin.push_back(static_cast<uint32_t>(phones.members.size()));
    by_value = {};
  }
  // Digits one off, then each two records that hold them whose real names have something in
  // common.
  auto phone_pairs =
      ValuesSharingAKey(phone_values.size(), [&](uint32_t v, std::vector<uint64_t>& k) {
        PhoneTypoKeys(PhoneOfValue(phone_values[v]), k);
      });
  for (auto [a, b] : phone_pairs) {
    if (!PhonesOneDigitOff(PhoneOfValue(phone_values[a]), PhoneOfValue(phone_values[b]))) continue;
    for (uint32_t m = phones.begin[a]; m < phones.begin[a + 1]; ++m) {
      for (uint32_t n = phones.begin[b]; n < phones.begin[b + 1]; ++n) {
        uint32_t ra = phones.members[m], rb = phones.members[n];
        if (ra == rb) continue;
        MakeNameSkeleton(records[ra].RealName, form);
        MakeNameSkeleton(records[rb].RealName, other);
        if (RealNamesHaveSomethingInCommon(records[ra].RealName, form, records[rb].RealName,
                                           other)) {
          link(ra, rb);
        }
      }
    }
  }

  std::sort(linked.begin(), linked.end());
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  links.begin.assign(records.size() + 1, 0);
  links.numbers.reserve(linked.size());
  size_t at = 0;
  for (uint32_t k = 1; k <= records.size(); ++k) {
    links.begin[k - 1] = static_cast<uint32_t>(links.numbers.size());
    while (at < linked.size() && linked[at].first == static_cast<int32_t>(k)) {
      links.numbers.push_back(linked[at++].second);
    }
  }
  links.begin[records.size()] = static_cast<uint32_t>(links.numbers.size());
}

}  // namespace tessivar
