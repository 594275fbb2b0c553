// qvsim-card-firmware: writes the card firmware files of the factory kit,
// one placeholder per supported controller model and firmware variant, at
// <output>/<model>/P<variant>/SD20MM41.bin, the layout the card SDK reads
// its Bank Code from. The files are generated at build time rather than
// kept in the source tree (each is 96 KiB of mostly zeros).
//
//   qvsim-card-firmware OUTPUT_DIR VARIANT...

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/kavix_card_firmware.h"
#include "sim/kavix_models.h"

namespace {

constexpr const char* kFileName = "SD20MM41.bin";
constexpr unsigned kHighestVariant = 255;

bool parse_variant(const std::string& text, unsigned& variant) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  variant = static_cast<unsigned>(std::stoul(text));
  return variant <= kHighestVariant;
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvsim-card-firmware OUTPUT_DIR VARIANT...\n");
    return 2;
  }
  std::vector<unsigned> variants;
  for (int i = 2; i < argc; ++i) {
    unsigned variant = 0;
    if (!parse_variant(argv[i], variant)) {
      std::fprintf(stderr, "qvsim-card-firmware: not a firmware variant: %s\n", argv[i]);
      return 2;
    }
    variants.push_back(variant);
  }
  const std::filesystem::path output(argv[1]);
  for (unsigned type = 0; type <= 0xFF; ++type) {
    const auto code = static_cast<std::uint8_t>(type);
    if (!qvsim::kavix_type_supported(code)) continue;
    const std::string model = qvsim::kavix_model_text(code).value_or("");
    for (const unsigned variant : variants) {
      // Appended, not "P" + to_string: GCC 12 at -O3 warns (-Wrestrict) on
      // the inlined operator+ though nothing overlaps.
      std::string folder = "P";
      folder += std::to_string(variant);
      const auto path = output / model / folder / kFileName;
      if (!write_file(path, qvsim::card_firmware_placeholder(model, variant))) {
        std::fprintf(stderr, "qvsim-card-firmware: cannot write %s\n", path.string().c_str());
        return 1;
      }
    }
  }
  return 0;
}
