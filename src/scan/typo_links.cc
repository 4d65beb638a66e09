#include "scan/typo_links.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "scan/alike.h"
#include "scan/alike_typo.h"

namespace tessivar {

namespace {

/// The distinct values (a real name's skeleton, a phone's digits) of the records, each with the
/// records that hold it.
struct DistinctValues {
  std::vector<std::string> values;
  std::vector<std::vector<uint32_t>> holders;  ///< record indexes, ascending
  std::unordered_map<std::string, uint32_t> place;

  void Add(const std::string& value, uint32_t record) {
    auto [it, added] = place.try_emplace(value, static_cast<uint32_t>(values.size()));
    if (added) {
      values.push_back(value);
      holders.emplace_back();
    }
    std::vector<uint32_t>& of = holders[it->second];
    if (of.empty() || of.back() != record) of.push_back(record);
  }
};

/// The pairs of distinct values (lower place first) that share a key, each once.
template <typename KeysOf>
std::vector<std::pair<uint32_t, uint32_t>> ValuesSharingAKey(size_t count, KeysOf keys_of) {
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  std::vector<uint64_t> keys;
  for (uint32_t v = 0; v < count; ++v) {
    keys.clear();
    keys_of(v, keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (uint64_t key : keys) entries.emplace_back(key, v);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].first == entries[begin].first) ++end;
    for (size_t i = begin; i < end; ++i) {
      for (size_t j = i + 1; j < end; ++j) pairs.emplace_back(entries[i].second, entries[j].second);
    }
    begin = end;
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace

void BuildTypoLinks(const std::vector<UserRec>& records, bool closed_too, TypoLinksRec& links) {
  links = TypoLinksRec();
  // Each candidate record's real name form, and its distinct skeletons and phone digits.
  std::vector<AlikeNameRec> names(records.size());
  DistinctValues skeletons, phones;
  for (uint32_t i = 0; i < records.size(); ++i) {
    const UserRec& user = records[i];
    if (user.ActiveLevel <= 0 && !closed_too) continue;  // never a candidate
    MakeNameSkeleton(user.RealName, names[i]);
    if (!names[i].skeleton.empty()) skeletons.Add(names[i].skeleton, i);
    for (const char* field : {user.Phone1, user.Phone2}) {
      PhoneDigitsRec digits = MakePhoneDigits(field);
      if (!digits.placeholder) phones.Add(std::string(digits.digits, digits.count), i);
    }
  }

  std::vector<std::pair<int32_t, int32_t>> linked;  // record numbers, both ways round
  auto link = [&linked](uint32_t a, uint32_t b) {
    linked.emplace_back(static_cast<int32_t>(a + 1), static_cast<int32_t>(b + 1));
    linked.emplace_back(static_cast<int32_t>(b + 1), static_cast<int32_t>(a + 1));
  };

  // Real names: skeletons one typo apart, compared without their numbers, then each two records
  // that hold them whose numbers do not tell them apart.
  auto form_of = [&skeletons](uint32_t v) { return AlikeNameRec{skeletons.values[v], "", 0}; };
  auto name_pairs = ValuesSharingAKey(
      skeletons.values.size(), [&](uint32_t v, auto& keys) { NameTypoKeys(form_of(v), keys); });
  for (auto [a, b] : name_pairs) {
    if (!NamesOneTypoApart(form_of(a), form_of(b))) continue;
    for (uint32_t ra : skeletons.holders[a]) {
      for (uint32_t rb : skeletons.holders[b]) {
        const std::string &na = names[ra].number, &nb = names[rb].number;
        if (na.empty() || nb.empty() || na == nb) link(ra, rb);
      }
    }
  }

  // Phones: digits one off, then each two records that hold them whose real names have
  // something in common.
  auto digits_of = [&phones](uint32_t v) {
    PhoneDigitsRec digits;
    const std::string& value = phones.values[v];
    std::copy(value.begin(), value.end(), digits.digits);
    digits.count = static_cast<uint8_t>(value.size());
    digits.placeholder = false;
    return digits;
  };
  auto phone_pairs = ValuesSharingAKey(
      phones.values.size(), [&](uint32_t v, auto& keys) { PhoneTypoKeys(digits_of(v), keys); });
  for (auto [a, b] : phone_pairs) {
    if (!PhonesOneDigitOff(digits_of(a), digits_of(b))) continue;
    for (uint32_t ra : phones.holders[a]) {
      for (uint32_t rb : phones.holders[b]) {
        if (ra != rb && RealNamesHaveSomethingInCommon(records[ra].RealName, names[ra],
                                                       records[rb].RealName, names[rb])) {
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
