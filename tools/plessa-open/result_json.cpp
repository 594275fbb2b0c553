#include "tools/plessa-open/result_json.h"

#include <nlohmann/json.hpp>

namespace plessa_open {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string to_json(const CardRun& run) {
  nlohmann::ordered_json result;
  result["code"] = run.code;
  result["message"] = run.message;
  result["controller"] = text_or_null(run.controller);
  result["flash_id"] = text_or_null(run.flash_id);
  // A library text that is no valid UTF-8 still prints, with U+FFFD for
  // its bad bytes, rather than losing the whole result.
  return result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace plessa_open
