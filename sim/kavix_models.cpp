/*
 * Holds a single table of Kavix controller types with their model texts and support flags; each of
 * the three lookups scans it linearly, either by type or by model text.
 */
#include "sim/kavix_models.h"

#include <algorithm>
#include <array>

namespace qvsim {
namespace {

struct Model {
  std::uint8_t type;
  const char* text;
  bool supported;
};

// Every type appears once, so find_type's first match is the only one; types such as 3, 5, 9 and
// 15 are absent and give nullopt.
constexpr std::array<Model, 14> models = {{
    {12, "KX880R0P", true},
    {0, "KX880R1S", true},
    {14, "KX883R0M", true},
    {1, "KX883R1T", true},
    {13, "KX886R0N", true},
    {2, "KX886R1V", true},
    {4, "KX861R0K", false},
    {6, "RB410R0P", false},
    {7, "KX861RW", false},
    {8, "KX864", false},
    {10, "KX861R1L", false},
    {11, "KX864R1S", false},
    {16, "KX894R0K", false},
    {17, "KX891R0K", false},
}};

const Model* find_type(std::uint8_t type) {
  const auto it = std::find_if(models.begin(), models.end(), [&](const Model& m) { return m.type == type; });
  return it == models.end() ? nullptr : &*it;
}

// This changes ASCII only; other bytes pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<std::string> kavix_model_text(std::uint8_t type) {
  const Model* model = find_type(type);
  if (!model) return std::nullopt;
  return std::string(model->text);
}

bool kavix_type_supported(std::uint8_t type) {
  const Model* model = find_type(type);
  return model && model->supported;
}

std::optional<std::uint8_t> kavix_type_of_model(std::string_view text) {
  for (const Model& model : models) {
    const std::string_view name(model.text);
    // Only the input is uppercased, because every table text is already uppercase letters and
    // digits, so "kx883r0m" yields 14.
    if (name.size() == text.size() &&
        std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) { return a == upper(b); }))
      return model.type;
  }
  return std::nullopt;
}

}  // namespace qvsim
