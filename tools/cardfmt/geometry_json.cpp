/*
 * Serialises the class name and geometry pairs into one ordered JSON object, so "class" comes
 * first and the figures keep their order.
 */
#include "tools/cardfmt/geometry_json.h"

#include <nlohmann/json.hpp>

namespace cardfmt {

std::string geometry_json(const plessa::CFileSystem& fs) {
  nlohmann::ordered_json json;
  json["class"] = fs.class_name();
  for (const auto& [key, value] : fs.geometry()) json[key] = value;
  return json.dump();
}

}  // namespace cardfmt
