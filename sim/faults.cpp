#include "sim/faults.h"

#include <charconv>
#include <string_view>

namespace qvsim {
namespace {

// Decimal, or hexadecimal after "0x".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto value = parse_number(text);
  if (!value || *value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::string add_request_fault(FaultPlan& plan, std::string_view value) {
  RequestFault fault;
  if (const auto at = value.find('@'); at != std::string_view::npos) {
    const auto n = parse_u32(value.substr(at + 1));
    if (!n || *n == 0) return "fault fail=: the occurrence after '@' must be a number from 1";
    fault.occurrence = *n;
    value = value.substr(0, at);
  }
  if (const auto colon = value.find(':'); colon != std::string_view::npos) {
    const auto op = parse_u32(value.substr(colon + 1));
    if (!op || *op > 0xFF) return "fault fail=: the NAND operation after ':' must be 0-255";
    fault.operation = *op;
    value = value.substr(0, colon);
  }
  const auto code = parse_u32(value);
  if (!code) return "fault fail=: the control code must be a number";
  fault.code = *code;
  plan.failing_requests.push_back(fault);
  return {};
}

}  // namespace

std::string add_fault(FaultPlan& plan, const std::string& spec) {
  const auto equals = spec.find('=');
  if (equals == std::string::npos) return "fault '" + spec + "': expected NAME=VALUE";
  const std::string_view name = std::string_view(spec).substr(0, equals);
  const std::string_view value = std::string_view(spec).substr(equals + 1);
  if (name == "fail") return add_request_fault(plan, value);
  if (name == "answer") {
    if (value.size() != 8) return "fault answer=: the answer must have 8 characters";
    plan.cpu_answer = std::string(value);
    return {};
  }
  const auto number = parse_u32(value);
  if (!number) return "fault '" + spec + "': the value must be a number";
  if (name == "fail-request" && *number > 0) {
    plan.fail_request_number = *number;
  } else if (name == "disconnect") {
    plan.disconnect_after_requests = *number;
  } else if (name == "crc" && *number > 0) {
    plan.crc_mismatch_on_programs.insert(*number);
  } else if (name == "program-fail") {
    plan.program_fail_blocks.insert(*number);
  } else if (name == "erase-fail") {
    plan.erase_fail_blocks.insert(*number);
  } else if (name == "corrupt-read") {
    plan.corrupt_read_pages.insert(*number);
  } else {
    return "fault '" + spec + "': unknown fault or value out of range";
  }
  return {};
}

}  // namespace qvsim
