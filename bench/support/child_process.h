#pragma once
// A program run by a bench: standard input and output on pipes, output read
// line by line, and its resource use taken when it ends.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class ChildProcess {
 public:
  // Starts `program` with `args` in the current environment. Its output goes
  // to `output_file` when not empty (then next_line() has nothing), else to
  // a pipe read by next_line(). started() tells whether it runs.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& output_file = {});
  // Ends a program still running (SIGTERM, then waits).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(const std::string& line);
  // Closes the program's standard input.
  void close_input();

  // The next output line; nullopt at end of output or after `timeout`.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout);
  // Reads lines until one starts with `prefix`; that line, or nullopt.
  std::optional<std::string> wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout);

  // Waits for the program to end; its exit status (-1 when killed by a
  // signal) and its resource use (user and system CPU of the program).
  int wait(rusage* usage = nullptr);
  // Like wait(), without blocking: true (and the status and resource use)
  // once the program has ended.
  bool try_wait(int* status, rusage* usage = nullptr);
  void terminate();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

// The CPU time (user + system) in a resource-use record, in seconds.
double cpu_seconds(const rusage& usage);

}  // namespace bench
