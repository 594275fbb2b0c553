/*
 * Runs the station as a small state machine fed by timer ticks and Enter presses: state 1 polls
 * for a device, state 2 waits for a scanned number, and each handler returns at once when called
 * in the wrong state. A tick that boots a device stops the timer, then either asks for a number or
 * reports the stored one. Each finished cycle ends with wait_for_next_device, release and a
 * restarted timer. The mask is kept as GBK so it compares byte for byte with numbers read from the
 * card or converted from the entry.
 */
#include "tool/jobs/station/serial_station.h"

#include <optional>

#include "platform/codepage.h"
#include "tool/jobs/station/serial_number.h"

namespace tarnbeck {

namespace {

constexpr const char* kConnectDevice = "请接入设备。";
constexpr const char* kSerialSectorUnreadable = "ERROR: read SN sector failed!";

}  // namespace

void SerialStation::initialise(std::string_view mask) {
  view_.set_prompt(kConnectDevice);
  view_.show_entry(false);
  view_.set_status("");
  mask_ = platform::utf8_to_gbk(mask);
  view_.start_timer(kStationTimerMs);
  state_ = kWaitingForDevice;
}

void SerialStation::on_timer() {
  if (state_ != kWaitingForDevice) return;
  std::string path;
  if (!device_.find(path)) return;  // the timer keeps running
  view_.stop_timer();
  // A device that failed to open or boot is not counted; restarting the timer lets the next tick
  // try again.
  if (device_.take_up(path) != StationDevice::TakeUp::booted) {
    view_.start_timer(kStationTimerMs);
    return;
  }
  const std::optional<std::string> stored = device_.read_stored_serial();
  if (!stored) {
    // Unknown is not "already written": the operator scans a number and the
    // write's own result decides the report.
    view_.set_status(kSerialSectorUnreadable);
    ask_for_number("请扫描序列号：");
  } else if (IsValidSerial(*stored, mask_) == 0) {
    ask_for_number("请扫描序列号：");
  } else if (view_.overwrite_allowed()) {
    ask_for_number("请重新扫描序列号：");
  } else {
    report_existing(*stored);
  }
}

void SerialStation::ask_for_number(std::string_view prompt) {
  view_.set_prompt(prompt);
  state_ = kWaitingForNumber;
  view_.show_entry(true);
  view_.focus_entry();
}

// A device that already holds a valid number has its clock set and is reset, but no report is
// written and the clock result is not used.
void SerialStation::report_existing(const std::string& stored) {
  view_.set_status("该设备序列号已烧过，序列号：" + platform::gbk_to_utf8(stored));
  view_.wait(1000);
  bool clock_set = false;
  synchronise_clock_and_reset(clock_set);
  wait_for_next_device();
  device_.release();
  ++finished_devices_;
  view_.start_timer(kStationTimerMs);
}

void SerialStation::synchronise_clock_and_reset(bool& clock_set) {
  view_.set_status("正在同步时间，请稍候……");
  clock_set = device_.set_clock();
  view_.wait(1000);
  view_.set_status("同步时间完成，正在复位");
  device_.reset();
  view_.wait(1000);
}

void SerialStation::wait_for_next_device() {
  view_.clear_entry();
  view_.show_entry(false);
  view_.set_prompt(kConnectDevice);
  view_.set_status("");
  state_ = kWaitingForDevice;
}

void SerialStation::on_enter(std::string_view entry_text) {
  if (state_ != kWaitingForNumber) return;
  const std::string number = platform::utf8_to_gbk(entry_text);
  if (IsValidSerial(number, mask_) == 0) {
    ask_for_number("SN号不合法，请重新扫描序列号:");
    return;
  }
  view_.set_status("正在烧录序列号:" + std::string(entry_text) + "，请稍候……");
  const bool serial_written = device_.write_serial(number);
  view_.wait(500);
  view_.set_status("序列号烧写完毕！");
  bool clock_set = false;
  synchronise_clock_and_reset(clock_set);
  WriteReport(number, serial_written, clock_set, device_.clock());
  view_.set_status("正在生成日志！");
  view_.wait(1000);
  wait_for_next_device();
  device_.reset();
  // The device has been reset twice; its handle is of no further use.
  device_.release();
  ++finished_devices_;
  view_.set_status("完成！");
  view_.start_timer(kStationTimerMs);
}

void SerialStation::close() {
  view_.stop_timer();
  device_.release();
}

}  // namespace tarnbeck
