// The index as the engine's cache for one search: lookups answer from the
// database; reads and listings are gathered in memory and handed in large
// batches to a writer thread, which writes each in one transaction while the
// search goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <vector>

#include "index/index_db.h"
#include "search/search_cache.h"

namespace tarnwick {

class IndexCache : public SearchCache {
 public:
  // One per search: the search begins now, which decides which of its
  // reads a later search may trust.
  explicit IndexCache(IndexDb& db);
  ~IndexCache() override;

  using SearchCache::lookup;
  bool lookup(const std::string& path, const FileStamp& stamp, DrawingRecord& out) override;
  bool mayHave(const std::string& path) override;
  bool holdsAny() override;
  bool prefetch(const std::string& folder) override;
  void record(const std::string& path, const FileStamp& stamp, const DrawingRecord& record) override;
  void forget(const std::string& path) override;
  void folderListed(const std::string& folder, const std::vector<std::string>& drawingNames,
                    const std::vector<std::string>* subfolderNames) override;
  // Hands over what is left and waits until everything is written.
  void finish() override;

  // Drawings answered from the index so far.
  int64_t hits() const;

 private:
  struct Batch {
    std::vector<PendingRecord> records;
    std::vector<PendingListing> listings;
    FolderMarks whole;
  };
  // With mu_ held: the gathered reads and listings become a batch of the
  // writer, started when needed (waiting while the writer is far behind).
  void handOver(std::unique_lock<std::mutex>& lock);
  void writeLoop();
  // The records of the folder dir, and its listing, read from the index at
  // its first use.  The folders used last are kept: the search looks up the
  // drawings of a folder close together, and the folders next in line are
  // read ahead (see prefetch).
  struct Folder {
    std::string dir;
    bool ready = false;     // read (with foldersMu_ held)
    bool answered = false;  // false: the index could not say
    size_t bytes = 0;       // the memory its records take, about
    // Its listing as the index holds it (see IndexDb::storedListing).
    bool listed = false;
    std::string drawingList, subfolderList;
    bool complete = false;
    // Every record is of a drawing its listing names.  (A drawing given by
    // its path is recorded without a listing of its folder.)
    bool recordsListed = false;
    std::unordered_map<std::string_view, const PackedDrawing*> byName;
    std::vector<PackedDrawing> drawings;
  };
  std::shared_ptr<const Folder> folderOf(std::string_view dir);
  // The record of path, kept alive by `folder`; null when there is none.
  const PackedDrawing* recordOf(const std::string& path, std::shared_ptr<const Folder>& folder);

  // The index's key of path (see IndexKey): path itself when it is one
  // already, else made in buffer; empty when there is none.
  const std::string& keyOf(const std::string& path, std::string& buffer) const;
  // A drawing read or answered (by its key), for the marks at the end.
  void answered(std::string_view path);

  IndexDb& db_;
  const int64_t began_;
  // Relative paths are taken from here.
  const std::string cwd_;
  // The index held nothing when the search began (the search that makes
  // it): nothing is looked up.
  bool empty_ = false;
  mutable std::mutex mu_;
  std::condition_variable wake_, drained_, room_;
  std::vector<PendingRecord> records_;
  std::vector<PendingListing> listings_;
  FolderMarks whole_;  // at the end of the search, with the last batch
  size_t pendingBytes_ = 0;
  std::unordered_set<std::string> recordedIn_;  // folders of the drawings recorded so far
  std::string lastRecordedIn_;                  // the last of them
  std::atomic<int64_t> hits_ = 0;
  // Batches in the order they were gathered, so listings are written in the
  // order given.
  std::deque<Batch> batches_;
  bool writing_ = false;  // the writer holds a batch
  bool stop_ = false;
  std::thread writer_;
  std::thread checkpointer_;
  // The folders this search listed (with their listings, packed) and, per
  // folder, the drawings it read or answered: at the end, the folders whose
  // every drawing was are marked whole.
  std::mutex marksMu_;
  std::unordered_map<std::string, std::string> listedHere_;
  std::unordered_map<std::string, std::unordered_set<std::string>> answeredHere_;
  std::mutex foldersMu_;
  std::condition_variable folderRead_;
  std::deque<std::shared_ptr<Folder>> folders_;  // the oldest first
  std::unordered_map<std::string_view, std::shared_ptr<Folder>> foldersByDir_;
  size_t keptBytes_ = 0;
};

}  // namespace tarnwick
