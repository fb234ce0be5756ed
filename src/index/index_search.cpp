#include "index/index_search.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "text/path_utils.h"
#include "text/utf.h"

namespace tarnwick {
namespace {

bool IsDrawingName(const std::u16string& path) {
  try {
    const std::u16string ext = FileExtLower(path);
    return ext == u".jww" || ext == u".jws";
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// Whether path can only name a folder: it ends with "/", its last part is
// "." or "..", or that part has no extension.
bool OnlyAFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  const std::u16string_view name = std::u16string_view(path).substr(slash == std::u16string::npos ? 0 : slash + 1);
  return name.empty() || name == u"." || name == u".." || name.find(u'.') == std::u16string_view::npos;
}

class IndexOnly {
 public:
  IndexOnly(IndexDb& db, const SearchOptions& options, const std::u16string& matchKey, SearchObserver& observer)
      : db_(db), options_(options), matchKey_(matchKey), observer_(observer) {}

  // False once the search must stop.
  bool entry(const SearchEntry& e) {
    if (!go()) return false;
    const std::u16string dir = IncludeTrailingDelim(e.path);
    if (!e.path.empty()) {
      const std::string key = IndexKey(NativePath(dir), cwd_);
      if (std::optional<StoredFolder> root = key.empty() ? std::nullopt : db_.folder(key)) {
        // Rows name the drawings below the folder as the path given does.
        given_ = NativePath(dir);
        return folder(dir, *root, e.subfolders);
      }
    }
    // Not a folder the index holds: a path that can only be a folder's is
    // not in it (whether it is on the disk, the index cannot tell); one with
    // an extension of another kind is passed over, as a search passes it.
    if (!e.path.empty() && OnlyAFolder(e.path)) {
      observer_.file({e.path, FileOutcome::kNotIndexed, 0});
      return true;
    }
    if (!IsDrawingName(e.path)) {
      observer_.file({e.path, FileOutcome::kNotDrawing, 0});
      return true;
    }
    const std::string key = IndexKey(NativePath(e.path), cwd_);
    std::optional<StoredDrawing> d = key.empty() ? std::nullopt : db_.find(key);
    if (!d) {
      observer_.status(StatusKind::kFile, e.path);
      observer_.file({e.path, FileOutcome::kNotIndexed, 0});
      return true;
    }
    PackedDrawing packed;
    packed.outcome = d->record.outcome;
    packed.cutName = d->record.cutName;
    packed.names = IndexDb::PackNames(d->record.names);
    return drawing(e.path, packed, false);
  }

  SearchResult finish() {
    if (result_.aborted) observer_.aborted();
    observer_.status(StatusKind::kNone, {});
    result_.started = true;
    return result_;
  }

 private:
  bool go() {
    if (stop_) return false;
    if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) {
      result_.aborted = true;
      stop_ = true;
    }
    return !stop_;
  }

  bool folder(const std::u16string& dir, StoredFolder& root, bool subfolders) {
    observer_.status(StatusKind::kFolder, dir);
    rootKeyLength_ = root.path.size();
    // The folders in walk order: the root, then breadth first through the
    // subfolders each listing gave.  A subfolder whose own listing the index
    // does not hold (the search stopped before it got there) stands in the
    // order as a folder not indexed (id 0, no listing).
    std::vector<StoredFolder*> order{&root};
    std::vector<StoredFolder> below;
    std::deque<StoredFolder> notIndexed;
    if (subfolders) {
      // Answered folder by folder, every listing is needed; by key, only
      // those of the folders with candidates.
      below = db_.foldersBelow(root.path, matchKey_.empty());
      std::unordered_map<std::string, StoredFolder*> byPath;
      for (StoredFolder& f : below) byPath.emplace(f.path, &f);
      std::unordered_set<std::string> seen{root.path};
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->id == 0) continue;
        for (const std::string& sub : order[i]->subfolders) {
          std::string p = order[i]->path + sub + "/";
          if (!seen.insert(p).second) continue;
          auto it = byPath.find(p);
          if (it == byPath.end()) {
            notIndexed.emplace_back();
            notIndexed.back().path = std::move(p);
            order.push_back(&notIndexed.back());
          } else {
            order.push_back(it->second);
          }
        }
      }
    }
    if (matchKey_.empty()) {
      // Folder by folder, in walk order: one folder's records are held at a
      // time.
      for (size_t r = 0; r < order.size(); ++r) {
        if (!go()) return false;
        std::vector<Placed> placed;
        if (order[r]->id == 0) {
          placed.push_back({r, 0, nullptr, {}});
        } else {
          // False: the index failed and said so; nothing more can be given.
          if (!db_.drawingsIn(order[r]->id, records_)) return go();
          std::vector<PackedDrawing*> group;
          group.reserve(records_.size());
          for (PackedDrawing& d : records_) group.push_back(&d);
          place(r, order, group, true, placed);
        }
        if (!emit(order, placed)) return false;
      }
      return go();
    }
    // By key: the candidates of every folder at once.  Where the folder is
    // not known to be whole, the drawings of its listing without a record
    // are told, as are the folders not indexed.
    std::unordered_map<int64_t, size_t> rank;
    std::vector<Placed> placed;
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i]->id == 0) {
        placed.push_back({i, 0, nullptr, {}});
        continue;
      }
      rank.emplace(order[i]->id, i);
      if (!order[i]->complete) placeUnrecorded(i, order, placed);
    }
    std::vector<PackedDrawing> drawings = db_.drawingsMatching(matchKey_);
    std::unordered_map<size_t, std::vector<PackedDrawing*>> byRank;
    for (PackedDrawing& d : drawings) {
      auto r = rank.find(d.folderId);
      if (r != rank.end()) byRank[r->second].push_back(&d);
    }
    placed.reserve(placed.size() + drawings.size());
    for (auto& [r, group] : byRank) place(r, order, group, false, placed);
    return emit(order, placed);
  }

  // A drawing's place: its folder's, then its place in that folder's
  // listing.  Without a record (d null) it stands for a drawing of the
  // listing named `missing` that the index holds no record of, or, with no
  // name, for a folder not indexed.
  struct Placed {
    size_t rank, position;
    PackedDrawing* d;
    std::string missing;
  };

  // Folder `r`'s listing: read with the folder (the root's, and every
  // folder's when answering folder by folder), or now, into `read`.
  const std::vector<std::string>& listingOf(size_t r, const std::vector<StoredFolder*>& order,
                                            std::vector<std::string>& read) {
    if (r == 0 || matchKey_.empty()) return order[r]->drawings;
    read = IndexDb::UnpackList(db_.folderDrawings(order[r]->id));
    return read;
  }

  // The drawings of folder `r` of the walk order, placed by its listing:
  // those the last listing did not name are not shown.  With
  // `reportMissing`, the drawings the listing names without a record are
  // placed too.
  void place(size_t r, const std::vector<StoredFolder*>& order, std::vector<PackedDrawing*>& group,
             bool reportMissing, std::vector<Placed>& placed) {
    std::vector<std::string> read;
    const std::vector<std::string>& names = listingOf(r, order, read);
    std::vector<bool> found(names.size(), false);
    if (group.size() <= 8) {
      // A few drawings of a long listing: looked for one by one.
      for (size_t k = 0; k < names.size(); ++k)
        for (PackedDrawing* d : group)
          if (d->name == names[k]) {
            placed.push_back({r, k, d, {}});
            found[k] = true;
          }
    } else {
      std::unordered_map<std::string_view, size_t> position;
      position.reserve(names.size());
      for (size_t k = 0; k < names.size(); ++k) position.emplace(names[k], k);
      for (PackedDrawing* d : group) {
        auto p = position.find(d->name);
        if (p != position.end()) {
          placed.push_back({r, p->second, d, {}});
          found[p->second] = true;
        }
      }
    }
    if (reportMissing)
      for (size_t k = 0; k < names.size(); ++k)
        if (!found[k]) placed.push_back({r, k, nullptr, std::string(names[k])});
  }

  // The drawings of folder `r`'s listing that the index holds no record of.
  void placeUnrecorded(size_t r, const std::vector<StoredFolder*>& order, std::vector<Placed>& placed) {
    std::vector<std::string> read;
    const std::vector<std::string>& listing = listingOf(r, order, read);
    const std::unordered_set<std::string> recorded = db_.recordedNames(order[r]->id);
    for (size_t k = 0; k < listing.size(); ++k)
      if (!recorded.count(listing[k])) placed.push_back({r, k, nullptr, listing[k]});
  }

  bool emit(const std::vector<StoredFolder*>& order, std::vector<Placed>& placed) {
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.position < b.position;
    });
    for (const Placed& p : placed) {
      if (!go()) return false;
      const std::string& folder = order[p.rank]->path;
      const std::string below = given_ + folder.substr(std::min(folder.size(), rootKeyLength_));
      if (!p.d) {
        // Not in the index: what it held cannot be told.
        const std::u16string path = PathText(below + p.missing);
        if (!p.missing.empty()) observer_.status(StatusKind::kFile, path);
        observer_.file({path, FileOutcome::kNotIndexed, 0});
        continue;
      }
      if (!drawing(PathText(below + p.d->name), *p.d, p.rank > 0)) return false;
    }
    return go();
  }

  bool drawing(const std::u16string& path, const PackedDrawing& d, bool inSubfolder) {
    observer_.status(StatusKind::kFile, path);
    FileReport report{path, d.outcome, 0};
    report.fromCache = true;
    if (!d.unpack(names_)) {
      // Its rows cannot be given: the answer stops here, and says why.
      db_.recordDamaged();
      stop_ = true;
      return false;
    }
    if (d.cutName >= 0) {
      report.cutName = d.cutName;
      report.cutText = CutAtFlag(names_[static_cast<size_t>(d.cutName)], inSubfolder);
    }
    RowFileName(path).swap(fileName_);
    size_t n = 0;
    int32_t definition = -1;
    const bool marked = d.mayMatch.size() == names_.size();
    for (std::u16string& block : names_) {
      ++definition;
      if (marked && !d.mayMatch[static_cast<size_t>(definition)]) continue;
      block.resize(ShownLength(block, inSubfolder));
      if (options_.keep && !options_.keep(block)) continue;
      if (options_.rowCap > 0 && result_.rowCount >= options_.rowCap) {
        result_.capReached = true;
        stop_ = true;
        break;
      }
      ++result_.rowCount;
      if (n == rows_.size()) {
        // Rows keep their texts' memory from drawing to drawing.
        if (spare_.empty()) {
          rows_.emplace_back();
        } else {
          rows_.push_back(std::move(spare_.back()));
          spare_.pop_back();
        }
      }
      SearchRow& row = rows_[n++];
      row.fileName = fileName_;
      row.path = path;
      // The name is not used again: its memory goes on to the next drawing's.
      row.block.swap(block);
      row.definition = definition;
    }
    while (rows_.size() > n) {
      spare_.push_back(std::move(rows_.back()));
      rows_.pop_back();
    }
    report.definitions = static_cast<int32_t>(n);
    if (n > 0) observer_.rows(rows_);
    observer_.file(report);
    return !stop_;
  }

  IndexDb& db_;
  const SearchOptions& options_;
  const std::u16string matchKey_;
  SearchObserver& observer_;
  SearchResult result_;
  bool stop_ = false;
  std::vector<std::u16string> names_;
  std::vector<PackedDrawing> records_;  // of the folder being answered
  // Paths are looked up as keys from here; the folder being answered was
  // given as given_ (native bytes, ending with "/"), and its key is
  // rootKeyLength_ long.
  const std::string cwd_ = CurrentFolder();
  std::string given_;
  size_t rootKeyLength_ = 0;
  std::u16string fileName_;
  std::vector<SearchRow> rows_, spare_;
};

}  // namespace

SearchResult SearchIndexOnly(IndexDb& db, const std::vector<SearchEntry>& entries, const SearchOptions& options,
                             const std::u16string& matchKey, SearchObserver& observer) {
  IndexOnly search(db, options, matchKey, observer);
  if (!matchKey.empty()) db.updateKeys();
  db.beginRead();
  for (const SearchEntry& e : entries)
    if (!search.entry(e)) break;
  db.endRead();
  return search.finish();
}

}  // namespace tarnwick
