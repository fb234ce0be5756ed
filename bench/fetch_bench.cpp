// How fast drawings can be fetched (open, fstat, read whole into a buffer
// kept from file to file, close) with N files in flight, done two ways:
//
//   threads  N threads, each blocked in its own system calls, taking the
//            next file of the list in turn (what the search engine does)
//   uring    one thread driving an io_uring: every open, stat, read and
//            close is a request in the ring, N files in flight at once
//
//   fetch_bench threads|uring DEPTH LIST [PREFIX REPLACEMENT]
//
// LIST holds the paths, separated by NUL bytes (scripts/bench writes it).
// With PREFIX and REPLACEMENT, each path that begins with PREFIX has it
// replaced, so one list serves the folder and a mount of it.  Prints one
// line: way, depth, files, bytes, failures, seconds of the fetching alone
// (the list is read before the clock starts).  Run by scripts/bench
// --fetch, which alternates the two ways and takes medians.
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Totals {
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> failures{0};
};

// A buffer that grows to the largest file it has held and is kept.
class Buffer {
 public:
  uint8_t* room(size_t n) {
    if (n > capacity_) {
      std::free(data_);
      data_ = static_cast<uint8_t*>(std::malloc(n ? n : 1));
      if (!data_) {
        std::fprintf(stderr, "fetch_bench: out of memory\n");
        std::exit(1);
      }
      capacity_ = n;
    }
    return data_;
  }
  ~Buffer() { std::free(data_); }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// One file the way the engine's fetch does it; false when it could not be read.
bool FetchOne(const std::string& path, Buffer& buffer, uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  uint8_t* buf = buffer.room(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  bytes += got;
  return true;
}

void RunThreads(const std::vector<std::string>& paths, int depth, Totals& totals) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < depth; ++t) {
    threads.emplace_back([&] {
      Buffer buffer;
      uint64_t bytes = 0, failures = 0;
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();)
        if (!FetchOne(paths[i], buffer, bytes)) ++failures;
      totals.bytes += bytes;
      totals.failures += failures;
    });
  }
  for (std::thread& t : threads) t.join();
}

// One file in flight in the ring: the step it waits on, and its own buffer.
struct Flight {
  enum class Step { kFree, kOpen, kStat, kRead, kClose } step = Step::kFree;
  size_t index = 0;
  int fd = -1;
  struct statx stx {};
  size_t size = 0, got = 0;
  bool failed = false;
  Buffer buffer;
};

void RunUring(const std::vector<std::string>& paths, int depth, bool async, Totals& totals) {
  struct io_uring ring;
  const unsigned entries = static_cast<unsigned>(depth) * 2;
  const int e = io_uring_queue_init(entries, &ring, 0);
  if (e < 0) {
    std::fprintf(stderr, "fetch_bench: io_uring_queue_init: %s\n", std::strerror(-e));
    std::exit(1);
  }
  // Requests that would block (an open or a read that must wait for the
  // server) go to the kernel's own worker threads, by default no more than
  // four per processor: as many as files in flight are allowed, or the ring
  // would have fewer requests in flight than the threads.
  unsigned workers[2] = {static_cast<unsigned>(depth), static_cast<unsigned>(depth)};
  const int w = io_uring_register_iowq_max_workers(&ring, workers);
  if (w < 0) std::fprintf(stderr, "fetch_bench: io_uring_register_iowq_max_workers: %s\n", std::strerror(-w));
  std::vector<Flight> flights(static_cast<size_t>(depth));
  size_t next = 0, active = 0;
  uint64_t bytes = 0, failures = 0;

  auto sqe = [&](Flight& f) {
    io_uring_sqe* s = io_uring_get_sqe(&ring);
    if (!s) {  // cannot happen: every flight has at most one request queued
      std::fprintf(stderr, "fetch_bench: the ring is full\n");
      std::exit(1);
    }
    io_uring_sqe_set_data64(s, static_cast<uint64_t>(&f - flights.data()));
    if (async) io_uring_sqe_set_flags(s, IOSQE_ASYNC);
    return s;
  };
  auto start = [&](Flight& f) {
    f.index = next++;
    f.fd = -1;
    f.got = f.size = 0;
    f.failed = false;
    f.step = Flight::Step::kOpen;
    io_uring_prep_openat(sqe(f), AT_FDCWD, paths[f.index].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                         0);
    ++active;
  };
  auto queueClose = [&](Flight& f) {
    f.step = Flight::Step::kClose;
    io_uring_prep_close(sqe(f), f.fd);
  };
  auto queueRead = [&](Flight& f) {
    f.step = Flight::Step::kRead;
    io_uring_prep_read(sqe(f), f.fd, f.buffer.room(f.size) + f.got, static_cast<unsigned>(f.size - f.got), f.got);
  };
  auto done = [&](Flight& f) {
    if (f.failed)
      ++failures;
    else
      bytes += f.got;
    f.step = Flight::Step::kFree;
    --active;
    if (next < paths.size()) start(f);
  };

  for (Flight& f : flights)
    if (next < paths.size()) start(f);
  while (active > 0) {
    const int r = io_uring_submit_and_wait(&ring, 1);
    if (r < 0 && r != -EINTR) {
      std::fprintf(stderr, "fetch_bench: io_uring_submit_and_wait: %s\n", std::strerror(-r));
      std::exit(1);
    }
    io_uring_cqe* cqe;
    unsigned head, seen = 0;
    io_uring_for_each_cqe(&ring, head, cqe) {
      ++seen;
      Flight& f = flights[static_cast<size_t>(io_uring_cqe_get_data64(cqe))];
      const int res = cqe->res;
      switch (f.step) {
        case Flight::Step::kOpen:
          if (res < 0) {
            f.failed = true;
            done(f);
            break;
          }
          f.fd = res;
          f.step = Flight::Step::kStat;
          io_uring_prep_statx(sqe(f), f.fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &f.stx);
          break;
        case Flight::Step::kStat:
          if (res < 0 || !S_ISREG(f.stx.stx_mode)) {
            f.failed = true;
            queueClose(f);
            break;
          }
          f.size = static_cast<size_t>(f.stx.stx_size);
          if (f.size == 0)
            queueClose(f);
          else
            queueRead(f);
          break;
        case Flight::Step::kRead:
          if (res == -EINTR || res == -EAGAIN) {
            queueRead(f);
            break;
          }
          if (res > 0) f.got += static_cast<size_t>(res);
          if (res > 0 && f.got < f.size)
            queueRead(f);
          else
            queueClose(f);  // done, shrunk meanwhile, or failed: what is there counts
          break;
        case Flight::Step::kClose:
          done(f);
          break;
        case Flight::Step::kFree:
          break;
      }
    }
    io_uring_cq_advance(&ring, seen);
  }
  io_uring_queue_exit(&ring);
  totals.bytes += bytes;
  totals.failures += failures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string way = argc > 1 ? argv[1] : "";
  if ((argc != 4 && argc != 6) || (way != "threads" && way != "uring" && way != "uring-async")) {
    std::fprintf(stderr, "usage: fetch_bench threads|uring|uring-async DEPTH LIST [PREFIX REPLACEMENT]\n");
    return 2;
  }
  const int depth = std::atoi(argv[2]);
  if (depth < 1 || depth > 4096) {
    std::fprintf(stderr, "fetch_bench: bad depth %s\n", argv[2]);
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fetch_bench: cannot read %s\n", argv[3]);
    return 2;
  }
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string prefix = argc == 6 ? argv[4] : "", replacement = argc == 6 ? argv[5] : "";
  std::vector<std::string> paths;
  for (size_t from = 0; from < all.size();) {
    size_t to = all.find('\0', from);
    if (to == std::string::npos) to = all.size();
    std::string p = all.substr(from, to - from);
    if (!p.empty()) {
      if (!prefix.empty() && p.compare(0, prefix.size(), prefix) == 0) p = replacement + p.substr(prefix.size());
      paths.push_back(std::move(p));
    }
    from = to + 1;
  }

  Totals totals;
  const auto t0 = std::chrono::steady_clock::now();
  if (way == "threads")
    RunThreads(paths, depth, totals);
  else
    RunUring(paths, depth, way == "uring-async", totals);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  std::printf("%s %d %zu %llu %llu %.6f\n", way.c_str(), depth, paths.size(),
              static_cast<unsigned long long>(totals.bytes.load()),
              static_cast<unsigned long long>(totals.failures.load()), took.count());
  return totals.failures.load() == 0 ? 0 : 1;
}
