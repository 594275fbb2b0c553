// Reading a large scrambled settings file: unscrambling and decoding, then
// parsing, in MB of file per second.
#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "cardsdk/settings/ini_file.h"
#include "cardsdk/settings/scramble.h"
#include "cardsdk/settings/settings_text.h"

namespace {

// Builds a comment line, then per section a header and 20 keys, each with a value, a list and a
// block comment, all CRLF-terminated; 8000 sections give 168001 lines.
std::wstring sample_text(std::size_t sections) {
  std::wstring text = L"// generated for the bench\r\n";
  for (std::size_t s = 0; s < sections; ++s) {
    text += L"[Section " + std::to_wstring(s) + L"]\r\n";
    for (int k = 0; k < 20; ++k) {
      text += L"Key " + std::to_wstring(k) + L" = 0x" + std::to_wstring(s * 20 + k) + L", 17 18 19; /* c */\r\n";
    }
  }
  return text;
}

// Runs `run` five times and keeps the fastest, in seconds; starting at 1e9 lets the first run
// always replace it.
template <typename F>
double best_seconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::wstring text = sample_text(8000);
  const std::string file = plessa::encode_settings_text(text, plessa::kSettingsSeed);
  // The scrambled string is viewed as unsigned bytes without a copy, since decoding takes a span
  // of uint8_t.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  const double megabytes = static_cast<double>(file.size()) / 1e6;

  std::wstring decoded;
  const double decode = best_seconds([&] { decoded = plessa::decode_settings_bytes(bytes, plessa::kSettingsSeed); });
  // The round trip must reproduce the text exactly before parsing is timed, so no rate is printed
  // for wrong output.
  if (decoded != text) {
    std::fprintf(stderr, "decoded text differs\n");
    return 1;
  }
  std::size_t sections = 0;
  const double parse = best_seconds([&] { sections = plessa::CIniFile::from_text(decoded, L"bench.ini").sections().size(); });

  std::printf("settings file: %.1f MB, %zu sections\n", megabytes, sections);
  // Both rates divide by the scrambled file's size, so they compare as MB of file per second.
  std::printf("unscramble + decode: %.0f MB/s\n", megabytes / decode);
  std::printf("parse:               %.0f MB/s\n", megabytes / parse);
  return 0;
}
