// The tree the index seeds record and the index target asks about.  None of
// it exists on disk: answers from the index alone never look at the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/search_cache.h"

namespace tarnwick::fuzz {

inline const std::string kIndexRoot = "/idx/";
inline const std::string kIndexSub = "/idx/sub/";
inline const std::string kIndexDeep = "/idx/sub/deep/";

// Long before any clock the target runs under: such records are trusted.
inline constexpr int64_t kIndexOldNs = int64_t(1'600'000'000) * 1'000'000'000;

inline FileStamp IndexStamp(uint64_t inode, int64_t timeNs = kIndexOldNs) {
  return FileStamp{77, inode, 100 + static_cast<int64_t>(inode), timeNs, timeNs};
}

inline DrawingRecord IndexRecord(std::vector<std::u16string> names, FileOutcome outcome = FileOutcome::kRead,
                                 int32_t cut = -1) {
  DrawingRecord r;
  r.outcome = outcome;
  r.names = std::move(names);
  r.cutName = cut;
  return r;
}

}  // namespace tarnwick::fuzz
