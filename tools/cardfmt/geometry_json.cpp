#include "tools/cardfmt/geometry_json.h"

namespace cardfmt {

std::string geometry_json(const plessa::CFileSystem& fs) {
  // Class names hold only letters, digits, '_', '<' and '>': nothing to escape.
  std::string json = "{\"class\": \"" + fs.class_name() + "\"";
  for (const auto& [key, value] : fs.geometry()) json += ", \"" + key + "\": " + std::to_string(value);
  return json + "}";
}

}  // namespace cardfmt
