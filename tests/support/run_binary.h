// Runs a program of the build as a user would and collects what it gave:
// the exit status and what it wrote on standard output and error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal; -1 when it did not run
  std::string out, err;
};

// The whole file; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& p);

// What SIGPIPE does in the program.
enum class PipeSignal {
  kInherit,  // as in the test
  kDefault,  // ends the program
  kIgnore,   // ignored: a write to a closed pipe fails with EPIPE
};

struct Command {
  std::string program;  // the executable's path
  std::vector<std::string> args;
  std::filesystem::path cwd;    // where it runs; empty: the test's own folder
  std::filesystem::path input;  // standard input from this file; empty: /dev/null
  // Standard output onto outFd when it is not negative, else into the file
  // out (made or emptied first).
  std::filesystem::path out;
  int outFd = -1;
  std::filesystem::path err;  // standard error into this file (made or emptied first)
  PipeSignal pipeSignal = PipeSignal::kInherit;
};

// Starts the program: its process id, or -1 when it cannot be started.
pid_t StartProgram(const Command& c);
// Waits for the program started as pid and reads what it wrote into c's
// files (standard output only when it went into a file).
Outcome FinishProgram(pid_t pid, const Command& c);
// StartProgram and FinishProgram.
Outcome RunProgram(const Command& c);

}  // namespace tarnwick::testing
