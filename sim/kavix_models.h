#pragma once
// The Kavix controller types a simulated card can report at byte 16 of its
// identification answer, with their model texts. The six supported revisions
// each have a folder of vendor programs in the factory kit named after the
// model text; the recognised but unsupported ones have a name and no folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvsim {

// The type a simulated Kavix card reports unless told otherwise (KX883R0M).
inline constexpr std::uint8_t default_kavix_controller_type = 14;

// The model text of a controller type ("KX883R0M"), for supported and
// recognised types; nullopt for any other type.
std::optional<std::string> kavix_model_text(std::uint8_t type);
// True for the six revisions whose vendor programs ship in the kit.
bool kavix_type_supported(std::uint8_t type);
// The type of a model text (ASCII case ignored), or nullopt.
std::optional<std::uint8_t> kavix_type_of_model(std::string_view model);

}  // namespace qvsim
