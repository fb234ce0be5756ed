#include "index/index_cache.h"

#include <algorithm>

namespace tarnwick {
namespace {

// Reads and listings are handed to the writer in batches of about this
// size: large enough for few transactions, small enough that most of the
// writing is done while the search still runs.
constexpr size_t kBatchBytes = size_t(256) << 10;
// A search that reads faster than the index is written waits at this many
// batches, so memory stays bounded.
constexpr size_t kMaxBatches = 32;
// A write-ahead log this large is moved into the file by the next search.
constexpr int64_t kCheckpointBytes = int64_t(1) << 20;
// Folders whose records are kept for lookups: more than the walk lists
// ahead of its turn (each listed folder is fetched then), within a budget.
constexpr size_t kFoldersKept = 48;
constexpr size_t kFolderBytesKept = size_t(32) << 20;

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs &&
         a.ctimeNs == b.ctimeNs;
}

}  // namespace

IndexCache::IndexCache(IndexDb& db) : db_(db), began_(db.now()), cwd_(CurrentFolder()) {
  empty_ = !db_.holdsRecords();
  if (!empty_) db_.openLookups();
  // Pages left in the write-ahead log by earlier searches are moved into the
  // file while this one runs, so that later lookups read them in place.
  if (db_.usable() && db_.logBytes() >= kCheckpointBytes) checkpointer_ = std::thread([this] { db_.checkpoint(); });
}

IndexCache::~IndexCache() {
  finish();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (checkpointer_.joinable()) checkpointer_.join();
}

std::shared_ptr<const IndexCache::Folder> IndexCache::folderOf(std::string_view dir) {
  std::unique_lock lock(foldersMu_);
  if (auto it = foldersByDir_.find(dir); it != foldersByDir_.end()) {
    // Being read by another thread (the one that lists ahead): waited for.
    std::shared_ptr<Folder> f = it->second;
    folderRead_.wait(lock, [&] { return f->ready; });
    return f;
  }
  auto f = std::make_shared<Folder>();
  f->dir = dir;
  folders_.push_back(f);
  foldersByDir_.emplace(f->dir, f);
  lock.unlock();
  // Read without the lock, so that lookups in the folders kept go on.
  size_t bytes = 0;
  try {
    f->answered = db_.drawingsOf(f->dir, f->drawings);
    if (f->answered) f->listed = db_.storedListing(f->dir, f->drawingList, f->subfolderList, f->complete);
    f->byName.reserve(f->drawings.size());
    for (const PackedDrawing& d : f->drawings) {
      f->byName.emplace(d.name, &d);
      bytes += d.name.size() + d.names.size() + sizeof(PackedDrawing);
    }
    bytes += f->drawingList.size() + f->subfolderList.size();
    if (f->listed) {
      // Names are unique in a listing.
      size_t named = 0;
      for (const std::string& n : IndexDb::UnpackList(f->drawingList)) named += f->byName.count(n);
      f->recordsListed = named == f->byName.size();
    }
  } catch (...) {
    lock.lock();
    f->answered = false;
    f->ready = true;
    folderRead_.notify_all();
    throw;
  }
  lock.lock();
  f->ready = true;
  f->bytes = bytes;
  keptBytes_ += bytes;
  // The oldest go (those in use stay alive with their users).
  while (folders_.size() > 1 && (folders_.size() > kFoldersKept || keptBytes_ > kFolderBytesKept) &&
         folders_.front()->ready) {
    keptBytes_ -= folders_.front()->bytes;
    foldersByDir_.erase(folders_.front()->dir);
    folders_.pop_front();
  }
  folderRead_.notify_all();
  return f;
}

bool IndexCache::holdsAny() { return !empty_ && db_.usable(); }

bool IndexCache::prefetch(const std::string& folder) {
  if (empty_) return false;
  std::string buffer;
  const std::string& dir = keyOf(folder, buffer);
  if (dir.empty() || dir.back() != '/') return false;
  return folderOf(dir)->answered;
}

const std::string& IndexCache::keyOf(const std::string& path, std::string& buffer) const {
  // Most paths of a search are keys as they stand: from the root, without
  // "." components or doubled separators.
  if (!path.empty() && path.front() == '/' && path.find("//") == std::string::npos &&
      path.find("/.") == std::string::npos)
    return path;
  buffer = IndexKey(path, cwd_);
  return buffer;
}

const PackedDrawing* IndexCache::recordOf(const std::string& given, std::shared_ptr<const Folder>& folder) {
  if (empty_) return nullptr;
  std::string buffer;
  const std::string& path = keyOf(given, buffer);
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start == path.size()) return nullptr;
  // Looked up for mayHave() and again for lookup(): a kept folder is found
  // without a copy of its path.
  folder = folderOf(std::string_view(path).substr(0, start));
  if (!folder->answered) return nullptr;
  auto it = folder->byName.find(std::string_view(path).substr(start));
  return it == folder->byName.end() ? nullptr : it->second;
}

bool IndexCache::mayHave(const std::string& path) {
  std::shared_ptr<const Folder> f;
  return recordOf(path, f) != nullptr;
}

bool IndexCache::lookup(const std::string& path, const FileStamp& stamp, DrawingRecord& out) {
  // The folder's records stay alive while they are in use here.
  std::shared_ptr<const Folder> f;
  const PackedDrawing* found = recordOf(path, f);
  if (!found) return false;
  const PackedDrawing& d = *found;
  if (!d.trusted || !SameStamp(d.stamp, stamp) || !d.unpack(out.names)) return false;
  out.outcome = d.outcome;
  out.cutName = d.cutName;
  hits_.fetch_add(1, std::memory_order_relaxed);
  std::string buffer;
  answered(keyOf(path, buffer));
  return true;
}

void IndexCache::record(const std::string& given, const FileStamp& stamp, const DrawingRecord& record) {
  if (!db_.usable()) return;
  // More definitions than the index keeps: the drawing is not answered by
  // it, and an older record goes.
  if (record.names.size() > static_cast<size_t>(IndexDb::kMaxNames)) {
    forget(given);
    return;
  }
  std::string buffer;
  const std::string& path = keyOf(given, buffer);
  if (path.empty()) return;
  answered(path);
  PendingRecord r;
  r.path = path;
  r.stamp = stamp;
  // A file whose times are not safely before the start of this search may
  // change again without changing them: its record is kept, but not trusted.
  const int64_t latest = std::max(stamp.mtimeNs, stamp.ctimeNs);
  r.trusted = latest <= began_ - db_.options().racyWindowNs;
  r.outcome = record.outcome;
  r.cutName = record.cutName;
  r.nameCount = record.names.size();
  // Packed here, on the thread that read the drawing, so that the writer
  // only writes.
  r.packedNames = IndexDb::PackNames(record.names);
  const size_t bytes = path.size() + r.packedNames.size() + 64;
  const size_t slash = path.rfind('/');
  const std::string_view folder = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
  std::unique_lock lock(mu_);
  // The reads of one folder mostly come one after another.
  if (slash != std::string::npos && folder != lastRecordedIn_) {
    lastRecordedIn_ = folder;
    recordedIn_.insert(lastRecordedIn_);
  }
  records_.push_back(std::move(r));
  pendingBytes_ += bytes;
  if (pendingBytes_ >= kBatchBytes) handOver(lock);
}

void IndexCache::forget(const std::string& given) {
  if (!db_.usable()) return;
  std::string buffer;
  const std::string& path = keyOf(given, buffer);
  if (path.empty()) return;
  PendingRecord r;
  r.path = path;
  r.forget = true;
  std::unique_lock lock(mu_);
  // In the order of the records: one written earlier by this search goes too.
  pendingBytes_ += path.size() + 64;
  records_.push_back(std::move(r));
  if (pendingBytes_ >= kBatchBytes) handOver(lock);
}

void IndexCache::folderListed(const std::string& given, const std::vector<std::string>& drawingNames,
                              const std::vector<std::string>* subfolderNames) {
  if (!db_.usable()) return;
  std::string buffer;
  const std::string& folder = keyOf(given, buffer);
  if (folder.empty()) return;
  // A listing the index holds as it is needs no write, unless this search
  // has recorded a drawing in the folder that it may not name.  (One it
  // records later was named by it, as the walk reads what it lists.)
  bool recordedHere;
  {
    std::lock_guard lock(mu_);
    recordedHere = recordedIn_.count(folder) != 0;
  }
  std::string listing = IndexDb::PackList(drawingNames);
  bool same = false, complete = false;
  if (!recordedHere && !empty_) {
    // Read with the folder's records, which its drawings are looked up in
    // next (most often ahead, by the thread that lists).
    const std::shared_ptr<const Folder> f = folderOf(folder);
    complete = f->complete;
    same = f->listed && f->recordsListed && f->drawingList == listing &&
           (!subfolderNames || f->subfolderList == IndexDb::PackList(*subfolderNames));
  }
  // Known to be read whole already, or to be marked at the end when it is.
  if (!same || !complete) {
    std::lock_guard marks(marksMu_);
    listedHere_[folder] = std::move(listing);
  }
  if (same) return;
  size_t bytes = folder.size() + 64;
  for (const auto& n : drawingNames) bytes += n.size() + 1;
  if (subfolderNames)
    for (const auto& n : *subfolderNames) bytes += n.size() + 1;
  std::unique_lock lock(mu_);
  listings_.push_back({folder, drawingNames, subfolderNames ? std::optional(*subfolderNames) : std::nullopt});
  pendingBytes_ += bytes;
  if (pendingBytes_ >= kBatchBytes) handOver(lock);
}

void IndexCache::answered(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return;
  std::lock_guard marks(marksMu_);
  // A search that changes nothing lists no folder to mark: its answers are
  // not kept.  (The walk lists a folder before it reads its drawings.)
  if (listedHere_.empty()) return;
  answeredHere_[std::string(path.substr(0, slash + 1))].emplace(path.substr(slash + 1));
}

void IndexCache::finish() {
  // Every read is gathered by now: the folders read whole are marked so,
  // after the last reads, in the last batch.
  FolderMarks whole;
  {
    std::lock_guard marks(marksMu_);
    for (auto& [folder, listing] : listedHere_) {
      const auto found = answeredHere_.find(folder);
      const std::vector<std::string> names = IndexDb::UnpackList(listing);
      const bool all = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return found != answeredHere_.end() && found->second.count(name) != 0;
      });
      if (all) whole.emplace_back(folder, std::move(listing));
    }
    listedHere_.clear();
    answeredHere_.clear();
  }
  std::unique_lock lock(mu_);
  whole_ = std::move(whole);
  handOver(lock);
  drained_.wait(lock, [&] { return batches_.empty() && !writing_; });
}

int64_t IndexCache::hits() const { return hits_.load(std::memory_order_relaxed); }

void IndexCache::handOver(std::unique_lock<std::mutex>& lock) {
  if (records_.empty() && listings_.empty() && whole_.empty()) return;
  room_.wait(lock, [&] { return batches_.size() < kMaxBatches; });
  batches_.push_back({std::move(records_), std::move(listings_), std::move(whole_)});
  records_.clear();
  listings_.clear();
  whole_.clear();
  pendingBytes_ = 0;
  if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
  wake_.notify_one();
}

void IndexCache::writeLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !batches_.empty(); });
    if (batches_.empty()) return;
    Batch batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_all();
    writing_ = true;
    lock.unlock();
    db_.write(batch.records, batch.listings, batch.whole);
    batch = Batch();
    lock.lock();
    writing_ = false;
    if (batches_.empty()) drained_.notify_all();
  }
}

}  // namespace tarnwick
