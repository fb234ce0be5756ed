/*
 * Turns the command line into an Options record from one table of option entries. Each entry gives
 * a long name, an optional letter, a value name, the help text and a function that writes into
 * Options and returns an error text, empty when it is fine. ParseCommandLine builds getopt_long's
 * tables from the entries, sends each option to its entry, then checks the combinations. UsageText
 * prints the same entries as help, and Diagnose rewords what getopt refused. --files-from adds its
 * paths in place among the others.
 */
#include "cli/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "search/export.h"
#include "text/path_utils.h"
#include "text/utf.h"

namespace tarnwick {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A whole decimal number from minimum to maximum.
bool ParseCount(const std::string& text, long minimum, long maximum, long& value) {
  // strtol reads an empty text as 0 with end already at the NUL, so an empty value would pass as 0
  // without this check.
  if (text.empty()) return false;
  char* end = nullptr;
  // Cleared so that an ERANGE from this strtol is seen rather than an older errno.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol accepts leading spaces and a sign, so " 5" passes as 5. "12x" leaves end at 'x' and
  // fails, and a number past the long range sets ERANGE.
  if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
  value = v;
  return true;
}

// All of standard input, read from its descriptor: a stream would take a
// read error (standard input a folder, say) for the end of an empty list.
// False, with errno set, when it cannot be read.
bool ReadStandardInput(std::string& text) {
  // Read in 64 KiB pieces. An interrupted read is tried again; any other failure returns with the
  // read's errno kept.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<size_t>(n));
    else if (n == 0) return true;
    else if (errno != EINTR) return false;
  }
}

// Reads the paths of a --files-from list, one per line.  A CR before the line
// end is dropped; empty lines are passed over.
std::string ReadPathList(const std::string& from, Options& o) {
  std::ifstream file;
  std::istringstream input;
  std::istream* in = &input;
  // Every message names the list this way, so "-" shows as "standard input".
  const std::string shown = from == "-" ? "standard input" : from;
  if (from == "-") {
    std::string text;
    if (!ReadStandardInput(text)) return "cannot read " + shown + ": " + std::strerror(errno);
    // Standard input is read whole, then parsed by the same line loop as a file through the string
    // stream.
    input.str(std::move(text));
  } else {
    struct stat st {};
    if (stat(from.c_str(), &st) != 0) return "cannot read " + shown + ": " + std::strerror(errno);
    // A folder is refused from the stat result, before any open, with the text of EISDIR.
    if (S_ISDIR(st.st_mode)) return "cannot read " + shown + ": " + std::strerror(EISDIR);
    // Binary, so a CR before the line end reaches the loop and is stripped there.
    file.open(from, std::ios::binary);
    if (!file) return "cannot read " + shown + ": " + std::strerror(errno);
    in = &file;
  }
  std::string line;
  // Counts every line, empty ones too, so a message points at the right line of the list.
  long number = 0;
  while (std::getline(*in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // A path holding NUL cannot be passed to the system. It is shown with '?' in place of each NUL
    // and kept in badPaths; Run reports each one and exits with status 2, but still searches the
    // rest.
    if (line.find('\0') != std::string::npos) {
      std::string visible = line;
      for (char& c : visible)
        if (c == '\0') c = '?';
      o.badPaths.push_back(shown + ":" + std::to_string(number) + ": a path cannot hold a NUL byte: " + visible);
      continue;
    }
    o.paths.push_back(line);
  }
  // Only bad() means a read error: getline sets eof and fail at a normal end.
  if (in->bad()) return "cannot read " + shown + ": " + std::strerror(errno);
  return "";
}

// The order of the entries is the order of the help, and an entry's position is the code
// getopt_long returns for it. The third argument of each function is the option as typed, such as
// "--out" for an abbreviation.
std::vector<OptionSpec> MakeTable() {
  using V = const std::string&;
  return {
      {"recursive", 'r', nullptr, "search the folders below each folder too",
       [](Options& o, V, V) { o.recursive = true; return std::string(); }},
      {"files-from", 0, "FILE",
       "read further paths from FILE, one per line (- for\n"
       "standard input), at this place in the order; an\n"
       "empty list is an empty search",
       [](Options& o, V v, V) {
         // Lets an empty list pass the "no file or folder given" check: an empty search, not a
         // usage error.
         o.listGiven = true;
         return ReadPathList(v, o);
       }},
      {"format", 0, "FORMAT", "standard output as tsv (default), csv (with a header\nline) or json",
       [](Options& o, V v, V typed) {
         // Kept so that --format together with -o can be refused after parsing.
         o.formatGiven = true;
         return ParseOutputFormat(v, o.format) ? std::string()
                                                : "unknown format for " + typed + ": " + Quoted(v) +
                                                      " (tsv, csv or json)";
       }},
      {"output", 'o', "FILE",
       "write the rows to FILE instead of standard output,\n"
       "in the format its extension names: .txt (tab-\n"
       "separated) or .csv (every field quoted, no header\n"
       "line), UTF-8 with a BOM and CR LF; not with --format;\n"
       "an existing file is replaced whole, a device or FIFO\n"
       "written into",
       [](Options& o, V v, V typed) {
         const std::u16string name = PathText(v);
         // ExportFormatFor chooses by extension. "a.txt" is 5 units long and passes, while ".txt"
         // is 4 and is refused.
         if (!ExportFormatFor(name))
           return "the file of " + typed + " must end in .txt or .csv: " + Quoted(v);
         // ".txt" alone would make a hidden file with no name.
         if (FileNameOfPath(name).size() <= 4) return "the file of " + typed + " has no name before its extension: " + Quoted(v);
         o.outputFile = v;
         return std::string();
       }},
      {"match", 0, "TEXT",
       "keep the rows whose block name contains TEXT\n"
       "(letter case, character width and spaces ignored);\n"
       "an empty TEXT keeps every row",
       [](Options& o, V v, V) {
         // Kept even when empty; Run applies no filter for an empty key.
         o.match = PathText(v);
         return std::string();
       }},
      {"max-rows", 0, "N", "stop after N rows",
       [](Options& o, V v, V typed) {
         long n = 0;
         // 0x7FFFFFFF is the largest int32_t, so the cast cannot overflow.
         if (!ParseCount(v, 1, 0x7FFFFFFF, n)) return "invalid row count for " + typed + ": " + Quoted(v);
         o.maxRows = static_cast<int32_t>(n);
         return std::string();
       }},
      {"jobs", 'j', "N", "read drawings on N threads, 1 to 64 (default: one\nper hardware thread, at most 64)",
       [](Options& o, V v, V typed) {
         long n = 0;
         // Parsed against the full int range first, so a large number is told as too many jobs,
         // not as invalid.
         if (!ParseCount(v, 1, 0x7FFFFFFF, n)) return "invalid number of jobs for " + typed + ": " + Quoted(v);
         if (n > kMaxJobs)
           return "too many jobs for " + typed + ": " + v + " (at most " + std::to_string(kMaxJobs) + ")";
         o.jobs = static_cast<int>(n);
         return std::string();
       }},
      {"index", 0, "FILE",
       "keep an index of the drawings read in FILE (made\n"
       "when missing) and take the rows of every drawing\n"
       "unchanged since from it instead of reading it",
       [](Options& o, V v, V typed) {
         if (v.empty()) return "the file of " + typed + " has no name";
         o.indexFile = v;
         return std::string();
       }},
      {"index-only", 0, nullptr,
       "answer from the index of --index alone, looking at\n"
       "no file or folder: the rows of the paths given (with\n"
       "-r, of everything recorded below them) as the last\n"
       "search through the index found them; a relative\n"
       "path is taken from the current folder, as a search\n"
       "takes it; what that search did not read is counted\n"
       "on standard error (-v names it)",
       [](Options& o, V, V) {
         // Whether --index was also given is checked only after parsing, since options may come in
         // any order.
         o.indexOnly = true;
         return std::string();
       }},
      {"io-depth", 0, "N",
       "open and read up to N drawings at once, 1 to 1024\n"
       "(default: 32); many in flight hide the\n"
       "latency of a file server",
       [](Options& o, V v, V typed) {
         long n = 0;
         if (!ParseCount(v, 1, 0x7FFFFFFF, n)) return "invalid I/O depth for " + typed + ": " + Quoted(v);
         if (n > kMaxIoDepth)
           return "too deep for " + typed + ": " + v + " (at most " + std::to_string(kMaxIoDepth) + ")";
         o.ioDepth = static_cast<int>(n);
         return std::string();
       }},
      {"details", 0, nullptr,
       "add to each row of --format json the definition's\n"
       "number, its stored entity counts and the extent of\n"
       "what it draws (reads each drawing in full)",
       [](Options& o, V, V) {
         // Checked against the format and -o once all options are read.
         o.details = true;
         return std::string();
       }},
      {"svg", 0, "DIR",
       "also write a drawing of each row's block as\n"
       "DIR/NNNNN.svg, NNNNN its number in output order from\n"
       "00001 (reads each drawing in full)",
       [](Options& o, V v, V typed) {
         if (v.empty()) return "the folder of " + typed + " is empty";
         o.svgDir = v;
         return std::string();
       }},
      {"verbose", 'v', nullptr, "also name every file passed over or not read to its\nend, and why",
       [](Options& o, V, V) {
         o.verbose = true;
         return std::string();
       }},
      {"quiet", 'q', nullptr, "show no progress line on a terminal",
       [](Options& o, V, V) {
         o.quiet = true;
         return std::string();
       }},
      {"help", 0, nullptr, "show this help and exit",
       [](Options& o, V, V) {
         o.help = true;
         return std::string();
       }},
      {"version", 0, nullptr, "show the version and exit",
       [](Options& o, V, V) {
         o.version = true;
         return std::string();
       }},
  };
}

// Ties the "(default: 32)" in the --io-depth help to the constant.
static_assert(kDefaultIoDepth == 32, "the --io-depth help names the default");

// Long options return this plus their table index. That is above every letter and above getopt's
// codes 1, '?' and ':', so the entry is found again by subtraction.
constexpr int kLongBase = 0x1000;

// What went wrong with the argument `arg` that getopt refused (code '?' or
// ':'), said with the option as the user typed it.
std::string Diagnose(const char* arg, int code, int shortOpt) {
  const std::vector<OptionSpec>& table = OptionTable();
  const std::string a = arg ? arg : "";
  if (a.rfind("--", 0) == 0) {
    const size_t eq = a.find('=');
    // The name lies between "--" and any '=': "--form=x" gives "form".
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const std::string typed = "--" + name;
    std::vector<const OptionSpec*> candidates;
    const OptionSpec* exact = nullptr;
    for (const OptionSpec& s : table) {
      if (name == s.longName) exact = &s;
      // getopt_long takes any unique prefix, so prefixes are gathered. "--f" matches files-from
      // and format and is told as ambiguous.
      if (!name.empty() && std::string(s.longName).rfind(name, 0) == 0) candidates.push_back(&s);
    }
    // A single prefix match is taken as the option meant, so its own message can be given.
    if (!exact && candidates.size() == 1) exact = candidates[0];
    if (exact) {
      if (code == ':') return "option " + Quoted(typed) + " needs a value (" + exact->valueName + ")";
      // Such as "--verbose=1", which getopt refuses with '?'.
      if (!exact->valueName && eq != std::string::npos) return "option " + Quoted(typed) + " takes no value";
    }
    if (!exact && candidates.size() > 1) {
      std::string list;
      for (const OptionSpec* s : candidates) list += (list.empty() ? "" : ", ") + std::string("--") + s->longName;
      return "option " + Quoted(typed) + " is ambiguous: " + list;
    }
    return "unknown option " + Quoted(typed);
  }
  // For a short option, getopt leaves the letter in optopt.
  const std::string typed = std::string("-") + static_cast<char>(shortOpt);
  if (code == ':') {
    for (const OptionSpec& s : table)
      if (s.shortName == shortOpt) return "option " + Quoted(typed) + " needs a value (" + s.valueName + ")";
  }
  // A printable letter is shown as "-x"; anything else shows the whole argument.
  if (shortOpt > 0x20 && shortOpt < 0x7F) return "unknown option " + Quoted(typed);
  return "unknown option " + Quoted(a);
}

}  // namespace

const std::vector<OptionSpec>& OptionTable() {
  // Built once on first use and shared by parsing, the help and Diagnose.
  static const std::vector<OptionSpec> table = MakeTable();
  return table;
}

std::string UsageText() {
  std::string s =
      "Usage: tarnwick-cli [OPTION]... PATH...\n"
      "List the block definitions stored in JWW drawings and JWS figure files.\n"
      "\n"
      "A PATH that is a file is searched as it is; a folder is searched for the\n"
      "*.jww and *.jws files directly in it (with -r, in every folder below it\n"
      "too, level by level).  Paths are taken in the order given; \"--\" ends the\n"
      "options, so every argument after it is a path.  Each row is the file\n"
      "name, the path (as given, joined with the names found below it) and the\n"
      "block name.\n"
      "\n";
  for (const OptionSpec& entry : OptionTable()) {
    // Each head is padded to column 25, where the help text starts.
    std::string head = entry.shortName ? std::string("  -") + entry.shortName + ", " : std::string("      ");
    head += std::string("--") + entry.longName;
    if (entry.valueName) head += std::string(" ") + entry.valueName;
    const std::string indent(25, ' ');
    // A head of 24 characters or more puts its help on the next line, indented to that column.
    if (head.size() >= indent.size() - 1) {
      head += "\n" + indent;
    } else {
      head.resize(indent.size(), ' ');
    }
    std::string text = entry.help;
    // After each line break of the help, the indent is inserted. p then steps over the inserted
    // spaces, so "a\nb" becomes "a\n", 25 spaces, then "b".
    for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += indent.size() + 1)
      text.insert(p + 1, indent);
    s += head + text + "\n";
  }
  s +=
      "\n"
      "TSV rows show a tab, line feed or carriage return inside a name as \\t, \\n\n"
      "or \\r; --format csv and json show every name exactly.\n"
      "\n"
      "Every PATH that cannot be searched (missing, not readable, not a file or\n"
      "folder) is named on standard error, and the others are searched.\n"
      "\n"
      "Exit status: 0 when done, 1 when the output could not be written,\n"
      "2 on a usage error, when a PATH could not be searched or when the\n"
      "index of --index-only could not answer (or failed part-way), 130 when\n"
      "stopped with Ctrl-C, 141 when standard output is a pipe its reader\n"
      "closed (the search stops at once, as on SIGPIPE).\n";
  return s;
}

std::string ParseCommandLine(int argc, char** argv, Options& o) {
  const std::vector<OptionSpec>& table = OptionTable();
  std::vector<option> longs;
  // "-": paths come back in their place among the options; ":": a missing
  // value is told apart from an unknown option.
  std::string shorts = "-:";
  for (size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& s = table[i];
    longs.push_back({s.longName, s.valueName ? required_argument : no_argument, nullptr,
                     kLongBase + static_cast<int>(i)});
    // A letter takes a following ':' when its option needs a value.
    if (s.shortName) {
      shorts += s.shortName;
      if (s.valueName) shorts += ':';
    }
  }
  // getopt_long needs an all-zero entry to end the array.
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt prints nothing itself; Diagnose words each refusal.
  opterr = 0;
  optind = 0;  // a full restart of getopt
  for (;;) {
    // The index of the argument about to be parsed, kept to recover what the user typed; optind
    // starts at 0, which stands for argv[1].
    const int at = optind == 0 ? 1 : optind;
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // Under the leading "-" of shorts, a path comes back as code 1 with the path in optarg,
    // keeping its place among the --files-from lists.
    if (c == 1) {
      o.paths.push_back(optarg);
      continue;
    }
    const OptionSpec* entry = nullptr;
    std::string typed;
    if (c >= kLongBase) {
      entry = &table[static_cast<size_t>(c - kLongBase)];
      const std::string a = at < argc ? argv[at] : "";
      // The option up to any '=', so "--out=x.csv" is shown as "--out"; otherwise its full long
      // name.
      typed = a.rfind("--", 0) == 0 ? a.substr(0, a.find('=')) : std::string("--") + entry->longName;
    } else if (c != '?' && c != ':') {
      for (const OptionSpec& s : table)
        if (s.shortName == c) entry = &s;
      typed = std::string("-") + static_cast<char>(c);
    }
    // '?', ':' or a letter that no entry has: getopt refused it, and Diagnose says why.
    if (!entry) return Diagnose(at < argc ? argv[at] : nullptr, c, optopt);
    // Options that take no value are given an empty value.
    std::string why = entry->apply(o, entry->valueName && optarg ? optarg : "", typed);
    // The first option that fails ends the parse with its message.
    if (!why.empty()) return why;
  }
  // Everything after "--" is a path.
  for (int i = optind; i < argc; ++i) o.paths.push_back(argv[i]);
  // --help or --version skips the checks below, so either works with no paths.
  if (o.help || o.version) return "";
  // A --files-from list that held only bad paths still counts as given, since those paths are
  // reported later.
  if (o.paths.empty() && o.badPaths.empty() && !o.listGiven) return "no file or folder given";
  // --details adds fields to JSON rows on standard output only.
  if (o.details && (o.format != OutputFormat::kJson || o.outputFile))
    return "--details adds to the rows of --format json only";
  if (o.indexOnly && !o.indexFile) return "--index-only needs --index FILE";
  // With -o, the file's extension alone chooses the format.
  if (o.outputFile && o.formatGiven)
    return "--format cannot be used with -o: the extension of the file (.txt or .csv) chooses its format";
  return "";
}

}  // namespace tarnwick
