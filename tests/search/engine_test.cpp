// The file-list search, the folder search and the mixed search of the
// command line: rows, order, status events, cap and cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unicode/uloc.h>

#include <atomic>
#include <filesystem>

#include "search/engine.h"
#include "support/tree_fixture.h"

namespace tarnwick {
namespace {

using namespace tarnwick::testing;
using ::testing::ElementsAre;

// The name as stored, whether its drawing lies in a subfolder, and the name a row should show.
struct CutCase {
  std::u16string stored;
  bool inSubfolder;
  std::u16string shown;
};

class FlagCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(FlagCut, CutsAtTheFirstFlagIgnoringCase) {
  EXPECT_EQ(GetParam().shown, CutAtFlag(GetParam().stored, GetParam().inSubfolder));
}

// Flags here differ only in case and a flag found twice is cut at the first. A leading flag
// empties the name in the top folder but stays whole in a subfolder. "@@@SFIGORGFLAG" keeps the
// first "@", U+017F counts as "S", and a flag missing its last letter is no flag.
INSTANTIATE_TEST_SUITE_P(
    Names, FlagCut,
    ::testing::Values(CutCase{u"ABC@@SFIGORGFLAG123", false, u"ABC"}, CutCase{u"abc@@sfigorgflag", false, u"abc"},
                      CutCase{u"X@@SFIGORGFLAG@@SFIGORGFLAG", false, u"X"},
                      CutCase{u"@@SFIGORGFLAG", false, u""}, CutCase{u"@@SFIGORGFLAG", true, u"@@SFIGORGFLAG"},
                      CutCase{u"door@@SfigorgFlag@@4", true, u"door"}, CutCase{u"plain", false, u"plain"},
                      CutCase{u"\uFF41@@SfigorgFlag", false, u"\uFF41"}, CutCase{u"", false, u""},
                      // The flag right after another "@", and a letter that only upper-cases to "S".
                      CutCase{u"@@@SFIGORGFLAG", false, u"@"}, CutCase{u"k@@\u017FFIGORGFLAG", false, u"k"},
                      CutCase{u"@@SFIGORGFLA", false, u"@@SFIGORGFLA"}));

// The flag is a program's mark: it is found whatever the user's locale,
// also one whose capital of "i" is not "I".
TEST(FlagCutLocale, FoundUnderEveryLocale) {
  // The ICU default locale is saved and set back after the loop so that later tests do not run
  // under "ja_JP".
  const std::string saved = uloc_getDefault();
  for (const char* locale : {"en_US", "tr_TR", "az", "ja_JP"}) {
    // Reset for each call, because an ICU call does nothing once its status already holds a
    // failure.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    EXPECT_EQ(u"door", CutAtFlag(u"door@@SfigorgFlag@@4")) << locale;
  }
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &status);
}

// Only '/' separates, and a name with none is returned whole.
TEST(RowFileName, PartAfterTheLastSeparator) {
  EXPECT_EQ(u"x.jww", RowFileName(u"/data/plans/x.jww"));
  EXPECT_EQ(u"a\\b:c.jww", RowFileName(u"/d/a\\b:c.jww")) << "backslash and colon are ordinary characters";
  EXPECT_EQ(u"rel.jws", RowFileName(u"rel.jws"));
}

class FileListSearch : public TreeFixture {};

// An empty list is not a search at all: not even "clear" is sent.
TEST_F(FileListSearch, EmptyListDoesNothing) {
  Recorder r;
  SearchResult res = SearchFileList({}, SearchOptions{}, r);
  EXPECT_FALSE(res.started);
  EXPECT_TRUE(r.events.empty());
}

TEST_F(FileListSearch, RowsInListOrderWithStatusAndSelection) {
  drawing("b.jww", {"door@@SfigorgFlag@@4", "window"});
  drawing("a.jws", {"car"}, true);
  put("notes.txt", {'x'});
  Recorder r;
  SearchOptions o;
  o.jobs = 1;
  SearchResult res = SearchFileList({path("b.jww"), path("notes.txt"), path("a.jws")}, o, r);
  EXPECT_TRUE(res.started);
  EXPECT_EQ(3, res.rowCount);
  const std::string b = ToUtf8(path("b.jww")), a = ToUtf8(path("a.jws")), n = ToUtf8(path("notes.txt"));
  EXPECT_THAT(r.events,
              ElementsAre("clear", "select 0", "status file " + b, "row b.jww door",
                          "row b.jww window", "file " + b + " read", "unselect 0",
                          "file " + n + " not a .jww or .jws file", "select 2",
                          "status file " + a, "row a.jws car", "file " + a + " read", "unselect 2",
                          "status file page"));
  EXPECT_EQ(path("b.jww"), r.rowsSeen[0].path);
}

// Bad, cut and missing files do not stop the list. The cut file still gives the names read before
// its end, and filesRead counts all four entries, the missing one too.
TEST_F(FileListSearch, RefusedAndDamagedFilesAndMissingOnes) {
  drawing("good.jww", {"one"});
  Bytes bad = {'J', 'w', 'w', 'D', 'a', 't', 'a', '.', 0xFF, 0xFF, 0, 0};
  put("bad.jww", bad);
  Drawing d;
  for (const char* n : {"kept", "lost"}) {
    Definition def;
    def.name = n;
    def.entities = {Line{}, Line{}};
    d.definitions.push_back(def);
  }
  Bytes cut = Write(d);
  cut.resize(cut.size() - 10);
  put("cut.jww", cut);
  Recorder r;
  SearchResult res = SearchFileList({path("bad.jww"), path("cut.jww"), path("missing.jws"), path("good.jww")},
                                    SearchOptions{}, r);
  EXPECT_EQ((std::vector<std::string>{"kept", "lost", "one"}), r.blocks());
  EXPECT_EQ(4, res.filesRead);
}

TEST_F(FileListSearch, OnlyNonDrawingsStillCountsAsASearch) {
  put("a.txt", {'x'});
  Recorder r;
  SearchResult res = SearchFileList({path("a.txt")}, SearchOptions{}, r);
  EXPECT_TRUE(res.started);
  EXPECT_EQ(0, res.rowCount);
}

// a gives rows 1–3 and b's first row fills the cap of 4; b's second row does not fit, so c is
// never read and filesRead is 2. Five events from the end, b is still selected and is not
// unselected.
TEST_F(FileListSearch, CapStopsAtTheRowThatDoesNotFitAndReadsNoFurtherFile) {
  drawing("a.jww", {"1", "2", "3"});
  drawing("b.jww", {"4", "5", "6"});
  drawing("c.jww", {"7"});
  for (int jobs : {1, 3}) {
    Recorder r;
    SearchOptions o;
    o.rowCap = 4;
    o.jobs = jobs;
    SearchResult res = SearchFileList({path("a.jww"), path("b.jww"), path("c.jww")}, o, r);
    EXPECT_TRUE(res.capReached);
    EXPECT_EQ(4, res.rowCount);
    EXPECT_EQ(2, res.filesRead);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), r.blocks());
    EXPECT_EQ("select 1", r.events[r.events.size() - 5]) << "the entry holding the cap stays selected";
    EXPECT_NE("unselect 1", r.events[r.events.size() - 2]);
  }
  // Exactly as many rows as the cap: not reached.
  Recorder r;
  // With the cap at 7 all 7 rows fit: the cap counts as reached only when a row is turned away.
  SearchOptions o;
  o.rowCap = 7;
  EXPECT_FALSE(SearchFileList({path("a.jww"), path("b.jww"), path("c.jww")}, o, r).capReached);
}

// A cancel already set gives only "clear", "aborted" and the closing status.
TEST_F(FileListSearch, CancelBeforeTheFirstFileReadsNothing) {
  drawing("a.jww", {"x"});
  std::atomic<bool> cancel{true};
  Recorder r;
  SearchOptions o;
  o.cancel = &cancel;
  SearchResult res = SearchFileList({path("a.jww")}, o, r);
  EXPECT_TRUE(res.aborted);
  EXPECT_EQ(0, res.filesRead);
  EXPECT_THAT(r.events, ElementsAre("clear", "aborted", "status file page"));
}

// Cancels once the observer has seen n files.
struct CancelAfter : Recorder {
  // Set through a reference, so the atomic must outlive this recorder.
  std::atomic<bool>& flag;
  // Counts down on each file report; the flag is set when it reaches 0, on the nth report.
  int left;
  CancelAfter(std::atomic<bool>& f, int n) : flag(f), left(n) {}
  void file(const FileReport& f) override {
    Recorder::file(f);
    if (--left == 0) flag = true;
  }
};

// With four jobs reading ahead, the rows kept are still the first five in list order, and
// "aborted" comes just before the closing status.
TEST_F(FileListSearch, CancelMidwayKeepsAnOrderedPrefix) {
  std::vector<std::u16string> items;
  for (int i = 0; i < 40; ++i) {
    drawing("f" + std::to_string(i) + ".jww", {"n" + std::to_string(i)});
    items.push_back(path("f" + std::to_string(i) + ".jww"));
  }
  for (int jobs : {1, 4}) {
    std::atomic<bool> cancel{false};
    CancelAfter r(cancel, 5);
    SearchOptions o;
    o.jobs = jobs;
    o.cancel = &cancel;
    SearchResult res = SearchFileList(items, o, r);
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ((std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"}), r.blocks()) << jobs << " jobs";
    EXPECT_EQ("aborted", r.events[r.events.size() - 2]);
  }
}

class FolderSearch : public TreeFixture {};

// Pads the given slots with value-initialized ones up to twenty.
std::vector<FolderSlot> Slots(std::initializer_list<FolderSlot> used) {
  std::vector<FolderSlot> slots(used);
  slots.resize(20);
  return slots;
}

// Within top, its own drawings come first in name order, then S1 and s2, then the next level, deep
// and deeper, while notes.jwk gives nothing. The unchecked "other/" slot is passed over. "other",
// with no subfolders, is searched once, and its row's path gets the separator.
TEST_F(FolderSearch, OwnDrawingsFirstThenSubfoldersLevelByLevel) {
  drawing("top/b.jww", {"top-b"});
  drawing("top/A.jws", {"top-a"}, true);
  drawing("top/s2/x.jww", {"s2"});
  drawing("top/S1/y.jww", {"s1"});
  drawing("top/S1/deep/z.jww", {"deep"});
  drawing("top/s2/deeper/w.jww", {"deeper"});
  put("top/s2/notes.jwk", {'x'});
  drawing("other/o.jww", {"other"});
  Recorder r;
  SearchResult res = SearchFolders(
      Slots({{true, rootText() + u"top/", true}, {false, rootText() + u"other/", false},
             {true, rootText() + u"other", false}}),
      SearchOptions{}, r);
  EXPECT_EQ((std::vector<std::string>{"top-a", "top-b", "s1", "s2", "deep", "deeper", "other"}), r.blocks());
  EXPECT_EQ("status searching", r.events.front());
  EXPECT_EQ("status folder page", r.events.back());
  EXPECT_EQ(ToUtf8(rootText()) + "other/o.jww", ToUtf8(r.rowsSeen.back().path))
      << "a folder typed without its separator gets one";
  EXPECT_FALSE(res.aborted);
}

// a.jww in the top folder shows an empty name, and sub/b.jww keeps the flag whole.
TEST_F(FolderSearch, FlagAtTheStartStaysWholeOnlyInSubfolders) {
  drawing("f/a.jww", {"@@SFIGORGFLAG"});
  drawing("f/sub/b.jww", {"@@SFIGORGFLAG"});
  Recorder r;
  SearchFolders(Slots({{true, rootText() + u"f/", true}}), SearchOptions{}, r);
  EXPECT_EQ((std::vector<std::string>{"", "@@SFIGORGFLAG"}), r.blocks());
}

// An unchecked slot and an empty path are passed over without a word; only the missing folder is
// told.
TEST_F(FolderSearch, NothingCheckedOrMissingFoldersGiveNoRows) {
  Recorder r;
  SearchResult res = SearchFolders(
      Slots({{false, rootText(), true}, {true, u"", true}, {true, rootText() + u"missing/", false}}),
      SearchOptions{}, r);
  EXPECT_TRUE(res.started);
  EXPECT_EQ(0, res.rowCount);
  EXPECT_THAT(r.events, ElementsAre("status searching",
                                    "file " + ToUtf8(rootText()) + "missing/ no such folder",
                                    "status folder page"));
}

// The link back to t and the fifo named .jww add no rows. The locked folder is left out unless run
// as root, and then "hidden" comes before "b" because locked sorts before sub.
TEST_F(FolderSearch, LinkLoopsFifosAndUnreadableFoldersDoNotStopTheWalk) {
  drawing("t/a.jww", {"a"});
  drawing("t/sub/b.jww", {"b"});
  drawing("t/locked/c.jww", {"hidden"});
  folder("t/sub/inner");
  std::filesystem::create_directory_symlink(root_ / "t", root_ / "t/sub/inner/loop");
  ASSERT_EQ(0, ::mkfifo((root_ / "t/sub/pipe.jww").c_str(), 0600));
  lock("t/locked");
  Recorder r;
  SearchFolders(Slots({{true, rootText() + u"t/", true}}), SearchOptions{}, r);
  std::vector<std::string> expected = {"a", "b"};
  if (::geteuid() == 0) expected = {"a", "hidden", "b"};  // rights do not stop root
  EXPECT_EQ(expected, r.blocks());
}

// Links to nothing are told as drawings that cannot be found, but only
// those named like drawings: other names are passed over, as files are.
TEST_F(FolderSearch, BrokenLinksAreToldOnlyWhenNamedLikeDrawings) {
  // Each event naming a file is counted: the broken .jww link is told once as "no such file", and
  // the .txt link not at all.
  drawing("t/a.jww", {"a"});
  std::filesystem::create_symlink(root_ / "t/nowhere", root_ / "t/gone.jww");
  std::filesystem::create_symlink(root_ / "t/nowhere", root_ / "t/notes.txt");
  Recorder r;
  SearchFolders(Slots({{true, rootText() + u"t/", true}}), SearchOptions{}, r);
  auto told = [&](const std::string& name) {
    return std::count_if(r.events.begin(), r.events.end(),
                         [&](const std::string& e) { return e.find(name) != std::string::npos; });
  };
  EXPECT_EQ(1, told("gone.jww no such file"));
  EXPECT_EQ(0, told("notes.txt"));
}

// With no thread to be had (the stack of every new one too large to map)
// the search runs on the calling thread and says what it says with threads.
TEST_F(FolderSearch, SearchGoesOnWithoutThreads) {
  // The reference events come from a search with the usual threads, before the default stack size
  // is changed.
  drawing("t/a.jww", {"a", "b"});
  drawing("t/sub/b.jww", {"c"});
  drawing("t/sub/deep/c.jww", {"d"});
  Recorder expected;
  SearchFolders(Slots({{true, rootText() + u"t/", true}}), SearchOptions{}, expected);
  pthread_attr_t before, huge;
  ASSERT_EQ(0, pthread_getattr_default_np(&before));
  pthread_attr_init(&huge);
  // A default stack of 2^46 bytes makes each new thread fail to start.
  ASSERT_EQ(0, pthread_attr_setstacksize(&huge, size_t(1) << 46));
  ASSERT_EQ(0, pthread_setattr_default_np(&huge));
  for (int jobs : {2, 4}) {
    SearchOptions o;
    o.jobs = jobs;
    Recorder r;
    SearchFolders(Slots({{true, rootText() + u"t/", true}}), o, r);
    EXPECT_EQ(expected.events, r.events) << jobs << " jobs";
  }
  // The old default is set back before both attribute objects are destroyed, so later tests can
  // start threads again.
  pthread_setattr_default_np(&before);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&before);
}

// Slot one's two rows fill the cap; the first row of slot two does not fit, so two files are read.
TEST_F(FolderSearch, CapAndCancelStopTheSlotLoop) {
  drawing("one/a.jww", {"1", "2"});
  drawing("two/b.jww", {"3"});
  SearchOptions o;
  o.rowCap = 2;
  Recorder r;
  SearchResult res =
      SearchFolders(Slots({{true, rootText() + u"one/", false}, {true, rootText() + u"two/", false}}), o, r);
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), r.blocks());
  EXPECT_TRUE(res.capReached) << "the first row of the second slot did not fit";
  EXPECT_EQ(2, res.filesRead);

  std::atomic<bool> cancel{false};
  // Cancelled after slot one's file report: its two rows stay, slot two is not searched, and
  // "aborted" is told only once.
  CancelAfter c(cancel, 1);
  SearchOptions oc;
  oc.cancel = &cancel;
  res = SearchFolders(Slots({{true, rootText() + u"one/", false}, {true, rootText() + u"two/", false}}), oc, c);
  EXPECT_TRUE(res.aborted);
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), c.blocks());
  EXPECT_EQ(1, std::count(c.events.begin(), c.events.end(), "aborted"));
}

// Six folders of twelve drawings, every third a .jws, plus a top drawing and a .jwx file. r/d3/ is
// searched again on its own by the second slot. The events of one job are the reference that two
// and eight jobs must match exactly.
TEST_F(FolderSearch, EveryJobCountReportsTheSameEventsInTheSameOrder) {
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 12; ++i)
      drawing("r/d" + std::to_string(f) + "/" + std::to_string(i) + ".jww",
              {"b" + std::to_string(f * 100 + i), "c" + std::to_string(i)}, i % 3 == 0);
  drawing("r/top.jww", {"top"});
  put("r/d2/skip.jwx", {'?'});
  std::vector<std::string> reference;
  for (int jobs : {1, 2, 8}) {
    Recorder r;
    SearchOptions o;
    o.jobs = jobs;
    SearchFolders(Slots({{true, rootText() + u"r/", true}, {true, rootText() + u"r/d3/", false}}), o, r);
    if (jobs == 1)
      reference = r.events;
    else
      EXPECT_EQ(reference, r.events) << jobs << " jobs";
  }
  // Ensures the tree gave enough events for the comparison to mean something.
  EXPECT_GT(reference.size(), 200u);
}

class MixedSearch : public TreeFixture {};

// Entries are searched in the order given; the third field decides whether dir's subfolder z is
// reached.
TEST_F(MixedSearch, FilesAndFoldersInTheOrderGiven) {
  drawing("x.jww", {"x"});
  drawing("dir/y.jww", {"y"});
  drawing("dir/sub/z.jww", {"z"});
  Recorder flat, deep;
  SearchEntries({{path("dir"), true, false}, {path("x.jww"), false, false}}, SearchOptions{}, flat);
  EXPECT_EQ((std::vector<std::string>{"y", "x"}), flat.blocks());
  SearchEntries({{path("dir"), true, true}, {path("x.jww"), false, false}}, SearchOptions{}, deep);
  EXPECT_EQ((std::vector<std::string>{"y", "z", "x"}), deep.blocks());
}

// "window" is dropped by the filter without using up the cap; door1 and door2 fill it, and door3
// does not fit, so the cap is reached.
TEST_F(MixedSearch, KeepFilterActsBeforeTheCap) {
  drawing("a.jww", {"door1", "window", "door2", "door3"});
  SearchOptions o;
  o.rowCap = 2;
  o.keep = [](const std::u16string& b) { return b.rfind(u"door", 0) == 0; };
  Recorder r;
  SearchResult res = SearchEntries({{path("a.jww"), false, false}}, o, r);
  EXPECT_EQ((std::vector<std::string>{"door1", "door2"}), r.blocks());
  EXPECT_TRUE(res.capReached);
}

}  // namespace
}  // namespace tarnwick
