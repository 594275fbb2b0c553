// qvsim: simulated SoC devices in USB boot mode for the production tool.
// See `qvsim --help`.

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/card_reader.h"
#include "sim/options.h"
#include "sim/sd_card.h"
#include "sim/socket_server.h"
#include "sim/tcp_relay.h"
#include "sim/port_bay.h"
#include "sim/trace.h"

namespace {

// Serializes stdout so lines from the bay's event callback and from the command loop never
// interleave.
std::mutex output_mutex;

// Flushed on every line, so a process reading this output sees each line at once.
void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The card named by "N" or "reader N" after a command's verb; null with
// `error` set when there is none.
std::shared_ptr<qvsim::Card> named_card(const qvsim::PortBay& bay,
                                        const std::vector<std::shared_ptr<qvsim::Card>>& reader_cards,
                                        const std::string& verb, std::istringstream& words, std::string& error) {
  std::string first, rest;
  words >> first;
  const bool reader = first == "reader";
  unsigned index = 0;
  // "card 2" reads the port from the first word, and "card reader 1" reads the index from the next
  // word. A missing number or any word after it is an error.
  if (!(reader ? static_cast<bool>(words >> index) : static_cast<bool>(std::istringstream(first) >> index)) ||
      (words >> rest)) {
    error = "error: expected '" + verb + " N' or '" + verb + " reader N'";
    return nullptr;
  }
  if (reader) {
    if (index >= reader_cards.size()) error = "error: no reader " + std::to_string(index);
    // An index past the last reader gives null with the error set.
    return error.empty() ? reader_cards[index] : nullptr;
  }
  const auto device = bay.device(index);
  if (!device) {
    error = "error: no device on port " + std::to_string(index);
    return nullptr;
  }
  auto card = device->card();
  // A device without a card returns null with the error set.
  if (!card) error = "error: the device on port " + std::to_string(index) + " has no card";
  return card;
}

// Runs one command line; the reply lines go to `reply`. False for "quit".
bool run_command(qvsim::PortBay& bay, const std::vector<std::shared_ptr<qvsim::Card>>& reader_cards,
                 const std::string& line, std::vector<std::string>& reply) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  // A blank line gets no reply at all.
  if (verb.empty()) return true;
  if (verb == "quit" || verb == "exit") {
    reply.push_back("ok");
    return false;
  }
  if (verb == "list") {
    // The bay's listing replaces whatever the reply held, and "ok" ends it.
    reply = bay.list();
    reply.push_back("ok");
    return true;
  }
  if (verb == "card" || verb == "power-cycle") {
    std::string error;
    const auto card = named_card(bay, reader_cards, verb, words, error);
    if (!card) {
      reply.push_back(error);
    } else if (verb == "card") {
      reply.push_back(card->state_json());
    } else {
      // The card boots again as at power-up (a Kavix card boots the card
      // system in its NAND); the device itself keeps running.
      card->power_cycle();
      reply.push_back("ok");
    }
    return true;
  }
  // The remaining verbs take exactly one port number: "plug 3" passes, while "plug" or "plug 3 x"
  // fails. So an unknown verb without a number gets this form error, not the list of commands.
  unsigned port = 0;
  std::string rest;
  if (!(words >> port) || (words >> rest)) {
    reply.push_back("error: expected '" + verb + " N'");
    return true;
  }
  std::string error;
  if (verb == "plug") {
    error = bay.plug(port);
  } else if (verb == "unplug") {
    error = bay.unplug(port);
  } else if (verb == "replace") {
    error = bay.replace(port);
  } else {
    error = "unknown command '" + verb +
            "' (plug N, unplug N, replace N, list, card N, card reader N, power-cycle N, power-cycle reader N, quit)";
  }
  // The bay methods return an empty string on success.
  reply.push_back(error.empty() ? "ok" : "error: " + error);
  return true;
}

int listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit sun_path together with its terminator; longer paths are refused, not cut.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Splits what arrived on a command stream into lines.
struct LineReader {
  // Holds the unfinished tail of a stream until its newline arrives.
  std::string pending;
  template <typename Handle>
  void feed(const char* data, std::size_t size, Handle handle) {
    pending.append(data, size);
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      // Accepts CRLF line ends as well as LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handle(line);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = qvsim::parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "qvsim: %s\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(qvsim::usage_text().c_str(), stdout);
    return 0;
  }
  if (options->list_parts) {
    for (const auto& part : qvsim::nand_parts()) {
      std::printf("%-12s id", part.name.c_str());
      for (const auto b : part.id) std::printf(" %02X", b);
      std::printf("  key 0x%04X,0x%08X  page %u spare %u pages/block %u blocks %u row cycles %u\n",
                  part.flash_id(), part.extended_id(), part.page_size, part.spare_size, part.pages_per_block,
                  part.blocks_per_chip, part.row_cycles);
    }
    return 0;
  }
  // Set in the environment so code in this process that reads these variables later sees the
  // chosen folders.
  if (!options->registry_root.empty()) ::setenv("TARNBECK_REGISTRY", options->registry_root.c_str(), 1);
  if (!options->socket_dir.empty()) ::setenv("QVSIM_SOCKET_DIR", options->socket_dir.c_str(), 1);

  // Signals are taken through a descriptor; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before any thread starts, so every thread inherits the mask and SIGINT/SIGTERM reach
  // the program only through signal_fd.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  // The event callback adds one to this counter to wake the poll loop, which then checks whether
  // the bay is finished.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  qvsim::BayOptions bay_options = options->bay;
  if (!options->trace_file.empty()) {
    auto trace = std::make_shared<qvsim::JsonLinesTrace>(options->trace_file);
    if (!trace->is_open()) {
      std::fprintf(stderr, "qvsim: cannot open the trace file %s\n", options->trace_file.c_str());
      return 1;
    }
    bay_options.trace = trace;
  }
  bay_options.event = [wake_fd](const std::string& line) {
    print_line(line);
    const std::uint64_t one = 1;
    if (::write(wake_fd, &one, sizeof one) < 0) {
      // The counter is full only when nobody reads it; nothing to do.
    }
  };

  // Nothing in the loop changes it, so a normal stop exits with 0.
  int status = 0;
  {
    qvsim::PortBay bay(bay_options);
    if (std::string problem = bay.start(); !problem.empty()) {
      std::fprintf(stderr, "qvsim: %s\n", problem.c_str());
      return 1;
    }
    // Devices are plugged at startup only when line_ports is zero.
    if (options->bay.line_ports == 0) {
      for (unsigned port = 0; port < options->plugged_at_start; ++port) {
        if (std::string problem = bay.plug(port); !problem.empty()) {
          std::fprintf(stderr, "qvsim: %s\n", problem.c_str());
          return 1;
        }
      }
    }
    std::vector<std::unique_ptr<qvsim::DeviceSocketServer>> reader_servers;
    std::vector<std::shared_ptr<qvsim::Card>> reader_cards;
    for (std::size_t i = 0; i < options->readers.size(); ++i) {
      const std::string& path = options->readers[i];
      // Each reader gets its own card from the same spec; its size is the Kavix sector count when
      // a Kavix spec is given, otherwise the SD sector count.
      auto card = qvsim::make_reader_card(options->bay.spec);
      reader_cards.push_back(card);
      const std::uint64_t sectors =
          options->bay.spec.kavix ? options->bay.spec.kavix->sector_count : options->bay.spec.sd_sectors;
      auto reader = std::make_shared<qvsim::CardReader>(card, sectors, "reader" + std::to_string(i));
      reader->set_trace(bay_options.trace);
      reader_servers.push_back(
          std::make_unique<qvsim::DeviceSocketServer>(platform::device_socket_path(path), reader));
      if (!reader_servers.back()->listening()) {
        std::fprintf(stderr, "qvsim: %s\n", reader_servers.back()->error().c_str());
        return 1;
      }
      print_line("reader " + std::to_string(i) + " " + path);
    }
    int control_fd = -1;
    if (!options->control_socket.empty()) {
      control_fd = listen_on(options->control_socket);
      if (control_fd < 0) {
        std::fprintf(stderr, "qvsim: cannot listen on %s\n", options->control_socket.c_str());
        return 1;
      }
    }
    std::unique_ptr<qvsim::TcpRelay> tcp_relay;
    if (options->tcp_port >= 0) {
      tcp_relay = std::make_unique<qvsim::TcpRelay>(static_cast<std::uint16_t>(options->tcp_port));
      if (!tcp_relay->listening()) {
        std::fprintf(stderr, "qvsim: %s\n", tcp_relay->error().c_str());
        return 1;
      }
      // Announces the relay's own port, not the option's value.
      print_line("tcp 127.0.0.1:" + std::to_string(tcp_relay->port()));
    }
    // Printed only after every listener is up, so a driving process can wait for this line.
    print_line("ready");

    bool stdin_open = true;
    bool running = true;
    LineReader stdin_lines;
    std::map<int, LineReader> clients;
    while (running) {
      // The poll set is rebuilt each round because clients connect and disconnect, and stdin may
      // close.
      std::vector<pollfd> fds = {{signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (stdin_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
      if (control_fd >= 0) fds.push_back({control_fd, POLLIN, 0});
      for (const auto& [fd, reader] : clients) fds.push_back({fd, POLLIN, 0});
      // A failed poll, such as one interrupted, is simply retried.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      for (const pollfd& p : fds) {
        // Hangups and errors count as readable, so the read below sees the end and closes the
        // descriptor.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (p.fd == signal_fd) {
          running = false;
        } else if (p.fd == wake_fd) {
          std::uint64_t count;
          // Reading resets the eventfd counter, so poll does not report it again until the next
          // event.
          if (::read(wake_fd, &count, sizeof count) < 0) count = 0;
          if (bay.finished()) {
            print_line("finished " + std::to_string(bay.plugged_total()));
            running = false;
          }
        } else if (p.fd == control_fd) {
          const int client = ::accept4(control_fd, nullptr, nullptr, SOCK_CLOEXEC);
          // Inserts an empty line buffer for the new client; it is polled from the next round.
          if (client >= 0) clients[client];
        } else {
          char buffer[4096];
          const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
          // End of input on stdin only stops polling it, and the program keeps running; a client
          // is closed and forgotten.
          if (n <= 0) {
            if (p.fd == STDIN_FILENO) {
              stdin_open = false;
            } else {
              ::close(p.fd);
              clients.erase(p.fd);
            }
            continue;
          }
          LineReader& reader = p.fd == STDIN_FILENO ? stdin_lines : clients[p.fd];
          const int reply_fd = p.fd;
          // Every complete line in the chunk is run, even after a "quit" has cleared `running`;
          // the loop ends only after this round.
          reader.feed(buffer, static_cast<std::size_t>(n), [&](const std::string& line) {
            std::vector<std::string> reply;
            if (!run_command(bay, reader_cards, line, reply)) running = false;
            for (const auto& text : reply) {
              if (reply_fd == STDIN_FILENO) {
                print_line(text);
              } else {
                // Client replies are sent with MSG_NOSIGNAL, so a vanished client cannot raise
                // SIGPIPE.
                const std::string out = text + "\n";
                ::send(reply_fd, out.data(), out.size(), MSG_NOSIGNAL);
              }
            }
          });
        }
      }
    }
    // Closes the remaining clients, then the listener, and removes its socket file so no stale
    // path is left.
    for (const auto& [fd, reader] : clients) ::close(fd);
    if (control_fd >= 0) {
      ::close(control_fd);
      ::unlink(options->control_socket.c_str());
    }
  }  // the bay unplugs every device and clears every Linked value
  // Printed after the bay's scope has closed, so it follows every unplug.
  print_line("stopped");
  return status;
}
