// cardfmt: formats an image file or a card in a reader with the card SDK's
// file system formatter, or prints the layout it would write.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/fs/file_system_factory.h"
#include "tools/cardfmt/geometry_json.h"
#include "tools/cardfmt/image_disk.h"
#include "tools/cardfmt/options.h"
#include "tools/cardfmt/progress_bar.h"

namespace {

// Read through the formatter's break flag view; the handler stores to it
// with a lock-free atomic operation, which is safe in a signal handler.
std::uint8_t g_cancel = 0;

extern "C" void request_cancel(int) { std::atomic_ref<std::uint8_t>(g_cancel).store(1, std::memory_order_relaxed); }

// The first Ctrl-C asks the formatter to stop after its current transfer;
// the handler then returns to the default, so a second one ends the program
// even if the card hangs.
void install_cancel_handler() {
  struct sigaction action {};
  action.sa_handler = request_cancel;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::string to_utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A volume serial number from the clock, as formatters traditionally derive it.
std::uint32_t serial_from_clock() {
  const auto ticks = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::uint64_t x = ticks * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

int format_target(const cardfmt::Options& o) {
  cardfmt::ImageDisk disk(o.target, o.sectors);
  if (disk.sector_count() == 0 || disk.sector_count() > 0xFFFFFFFFu)
    throw std::runtime_error(o.target + " holds " + std::to_string(disk.sector_count()) +
                             " sectors; cardfmt formats 1 to 4294967295");
  const auto sectors = static_cast<std::uint32_t>(disk.sector_count());
  const std::uint32_t serial = o.serial.value_or(serial_from_clock());
  const auto fs = plessa::make_file_system(o.type, sectors, serial, o.label);

  install_cancel_handler();
  cardfmt::ProgressBar bar(stderr, ::isatty(STDERR_FILENO) != 0);
  bar.start("Format");
  fs->format(disk, bar, &g_cancel);
  if (o.verify) {
    disk.drop_cached_sectors();
    bar.start("Verify");
    fs->verify(disk, bar, &g_cancel);
  }
  bar.finish();
  disk.flush();
  std::printf("%s: %s, %u sectors, %u data sectors, serial %04X-%04X%s%s%s\n", o.target.c_str(),
              fs->class_name().c_str(), sectors, fs->data_size(), serial >> 16, serial & 0xFFFF,
              fs->label().empty() ? "" : ", label \"", fs->label().c_str(), fs->label().empty() ? "" : "\"");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cardfmt::Options options;
  try {
    options = cardfmt::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "cardfmt: %s\nTry 'cardfmt --help'.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(cardfmt::help_text().c_str(), stdout);
    return 0;
  }
  try {
    if (options.geometry_only) {
      const auto fs = plessa::make_file_system(options.type, static_cast<std::uint32_t>(options.sectors), 0, "");
      std::printf("%s\n", cardfmt::geometry_json(*fs).c_str());
      return 0;
    }
    return format_target(options);
  } catch (const plessa::CError& e) {
    std::fprintf(stderr, "cardfmt: %s\n", to_utf8(e.message()).c_str());
    return e.code() == plessa::error_code::user_break ? 130 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cardfmt: %s\n", e.what());
    return 1;
  }
}
