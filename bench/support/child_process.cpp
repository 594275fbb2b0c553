/*
 * Runs a program through posix_spawn with its standard input on a pipe and its output either on a
 * second pipe or in a file. Output read from the pipe collects in buffer_, and next_line() hands
 * it out one line at a time under a deadline; wait_for_prefix() spends the remaining time on
 * successive next_line() calls. wait(), try_wait() and terminate() reap the program with wait4 and
 * its resource use, then set pid_ to -1 so that later calls return at once. The destructor
 * terminates a program still running and closes both pipe ends.
 */
#include "bench/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace bench {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& output_file) {
  // The program name becomes argv[0]; words keeps the strings alive while argv points into them.
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the duplicated standard descriptors
  // do not carry the flag, so only those stay open in it.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (output_file.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    // With an output file, standard error joins standard output in the file and the output pipe is
    // never given to the child, so next_line() sees end of output once the child starts.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  // posix_spawn does not search PATH, so program must name the file to run.
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

ChildProcess::~ChildProcess() {
  terminate();
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
}

void ChildProcess::send(const std::string& line) {
  if (to_child_ < 0) return;
  const std::string text = line + "\n";
  if (::write(to_child_, text.data(), text.size()) < 0) return;
}

void ChildProcess::close_input() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Complete lines already buffered are returned before anything more is read.
    if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || from_child_ < 0) return std::nullopt;
    pollfd p{from_child_, POLLIN, 0};
    // A poll timeout or error loops back to recompute the time left, and the deadline test then
    // ends the wait.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    // End of output or a read error returns nullopt, and text after the last newline is not
    // returned.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChildProcess::wait_for_prefix(const std::string& prefix,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = next_line(left);
    if (!line) return std::nullopt;
    // rfind(prefix, 0) == 0 tests that the line starts with prefix; lines that do not are dropped.
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

int ChildProcess::wait(rusage* usage) {
  if (pid_ <= 0) return -1;
  int status = 0;
  rusage used{};
  // wait4 is retried when a signal interrupts it.
  while (::wait4(pid_, &status, 0, &used) < 0) {
    if (errno != EINTR) break;
  }
  pid_ = -1;
  if (usage) *usage = used;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::try_wait(int* status, rusage* usage) {
  if (pid_ <= 0) return true;
  int raw = 0;
  rusage used{};
  const pid_t done = ::wait4(pid_, &raw, WNOHANG, &used);
  // 0 means the program still runs, and an interrupted call also counts as not yet ended.
  if (done == 0 || (done < 0 && errno == EINTR)) return false;
  pid_ = -1;
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (usage) *usage = used;
  return true;
}

void ChildProcess::terminate() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The wait blocks, so a program that ignores SIGTERM keeps terminate() and the destructor
  // waiting.
  wait();
}

// Seconds and microseconds are summed separately, so a microsecond total above 1000000 still adds
// correctly.
double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace bench
