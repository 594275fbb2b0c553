/*
 * Builds and runs the debug dialog for port 0. Its controls are created in code during
 * WM_INITDIALOG, and button clicks reach the On handlers through DialogProc and Handle. Boot runs
 * the load worker on a thread and serves only sent messages until it ends, then enables the
 * address edits and the load-and-run button. Load-and-run reads both addresses, asks for a file
 * and runs the same worker with them. Read checks the sector range, disables every control and
 * starts run_read_worker on read_worker_; reading_ stays set until that worker ends, close
 * requests are ignored while it is set, and the destructor joins the thread.
 */
#include "tool/console/window/win32/other_function_dialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/message_box.h"
#include "tool/console/window/win32/dialog_controls.h"
#include "tool/console/window/win32/wide_text.h"
#include "tool/device/discovery.h"

namespace tarnbeck::win32 {
namespace {

// Ids start at 2000 and count up by one in declaration order, so kReadButton is 2016. Handle
// switches on these ids, and they stay clear of IDCANCEL (2).
enum ControlId : int {
  kSdramGroup = 2000,
  kLoadAddressLabel,
  kLoadAddress,
  kStartAddressLabel,
  kStartAddress,
  kBootButton,
  kLoadAndRunButton,
  kFlashGroup,
  kFolderLabel,
  kFolder,
  kBrowseButton,
  kPagesGroup,
  kFirstSectorLabel,
  kFirstSector,
  kSectorCountLabel,
  kSectorCount,
  kReadButton,
};

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 302;

// The edits of first sector and count are taken as signed integers.
std::int32_t signed_value(HWND edit) {
  // strtol reads a base-10 number and stops at the first non-digit, so "12ab" gives 12 and text
  // with no digits gives 0; set_read_range then judges the narrowed 32-bit value.
  return static_cast<std::int32_t>(std::strtol(window_text_utf8(edit).c_str(), nullptr, 10));
}

std::string browse_for_folder(HWND owner) {
  const std::wstring title = widen("请选择保存目录");
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_STATUSTEXT;
  // COM is started for the folder browser on this thread. CoUninitialize is paired only with a
  // successful call, and that includes S_FALSE, returned when COM was already initialised here.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string folder;
  // A cancelled browse returns null and leaves folder empty. The returned item list is freed with
  // CoTaskMemFree whether or not it converted to a file-system path.
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path)) folder = narrow(path);
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return folder;
}

}  // namespace

// The device opener is fetched once here and handed to every load worker.
otherfunciton::otherfunciton(Setup setup) : setup_(std::move(setup)), open_by_index_(present_device_opener()) {}

otherfunciton::~otherfunciton() {
  // Joins a read that is still running. Destroying a joinable std::thread ends the program, and
  // the worker uses this object's port_ and setup_.
  wait_for_read();
  if (font_) DeleteObject(font_);
}

void otherfunciton::DoModal(HWND owner) {
  // The object pointer travels as the WM_INITDIALOG lparam. hwnd_ is cleared once the modal loop
  // returns.
  run_dialog(owner, kStyle, &otherfunciton::DialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
}

INT_PTR CALLBACK otherfunciton::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object pointer is stored in the window's DWLP_USER slot. Messages that arrive before this
  // one find a null pointer and get FALSE, the default handling.
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<otherfunciton*>(lparam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    self->hwnd_ = hwnd;
    self->OnInitDialog();
    return TRUE;
  }
  auto* self = reinterpret_cast<otherfunciton*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self ? self->Handle(message, wparam, lparam) : FALSE;
}

INT_PTR otherfunciton::Handle(UINT message, WPARAM wparam, LPARAM) {
  // The close box and Escape arrive as IDCANCEL with notification code 0, which equals BN_CLICKED,
  // so they pass this test too.
  if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wparam)) {
    case kBootButton: OnBootDevice(); break;
    case kLoadAndRunButton: OnLoadAndRun(); break;
    case kBrowseButton: OnBrowse(); break;
    case kReadButton: OnRead(); break;
    case IDCANCEL: OnClose(); break;
    default: return FALSE;
  }
  return TRUE;
}

void otherfunciton::OnInitDialog() {
  // The font is made first because every add call passes font_ to the new control.
  font_ = make_dialog_font(hwnd_, 9);
  SetWindowTextW(hwnd_, widen("内存调试与文件读取").c_str());
  size_and_centre(hwnd_, kClientWidth, kClientHeight, GetParent(hwnd_));
  const auto add = [this](const wchar_t* cls, const char* text, DWORD style, int id, int x, int y, int w, int h) {
    add_control(hwnd_, font_, cls, text, style, id, x, y, w, h);
  };
  constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
  constexpr DWORD kLabel = SS_LEFT | SS_CENTERIMAGE;
  add(WC_BUTTONW, "SDRAM代码加载调试", BS_GROUPBOX, kSdramGroup, 8, 6, 424, 90);
  add(WC_STATICW, "加载至内存地址：", kLabel, kLoadAddressLabel, 20, 28, 120, 22);
  add(WC_EDITW, "", kEdit, kLoadAddress, 144, 28, 150, 22);
  add(WC_BUTTONW, "Boot设备", kButton, kBootButton, 306, 26, 114, 26);
  add(WC_STATICW, "执行地址：", kLabel, kStartAddressLabel, 20, 60, 120, 22);
  add(WC_EDITW, "", kEdit, kStartAddress, 144, 60, 150, 22);
  add(WC_BUTTONW, "加载并执行", kButton, kLoadAndRunButton, 306, 58, 114, 26);
  add(WC_BUTTONW, "FLASH数据读取", BS_GROUPBOX, kFlashGroup, 8, 104, 424, 190);
  add(WC_STATICW, "FLASH数据保存路径:(demo.bin)", kLabel, kFolderLabel, 20, 124, 300, 22);
  add(WC_EDITW, "", kEdit, kFolder, 20, 150, 300, 22);
  add(WC_BUTTONW, "浏览", kButton, kBrowseButton, 330, 148, 90, 26);
  add(WC_BUTTONW, "按页连续读取", BS_GROUPBOX, kPagesGroup, 20, 182, 400, 100);
  add(WC_STATICW, "读取起始页", kLabel, kFirstSectorLabel, 32, 206, 100, 22);
  add(WC_EDITW, "", kEdit, kFirstSector, 136, 206, 150, 22);
  add(WC_STATICW, "读取页总数", kLabel, kSectorCountLabel, 32, 242, 100, 22);
  add(WC_EDITW, "", kEdit, kSectorCount, 136, 242, 150, 22);
  add(WC_BUTTONW, "读取", kButton, kReadButton, 300, 206, 108, 58);
  // The address edits and load-and-run stay disabled until a boot has run, and both load addresses
  // start at zero.
  enable_load_controls(false);
  port_.load.load_address = 0;
  port_.load.start_address = 0;
}

void otherfunciton::enable_load_controls(bool enabled) {
  for (int id : {kLoadAndRunButton, kLoadAddress, kStartAddress}) EnableWindow(GetDlgItem(hwnd_, id), enabled);
}

bool otherfunciton::prepare_port0_device() {
  // When no port-0 device is found, the action ends without any message.
  const auto path = find_port0_device(*setup_.discovery);
  if (!path) return false;
  prepare_port0(port_, *path, setup_.cpu_type);
  return true;
}

void otherfunciton::run_load_worker_and_wait() {
  // The dialog waits for the worker and takes no input meanwhile; it serves
  // only the sent messages that carry the worker's message boxes.
  std::atomic<bool> done{false};
  std::thread worker([this, &done] {
    run_load_worker(port_, open_by_index_);
    done.store(true);
  });
  // With no handles, MsgWaitForMultipleObjects wakes every 50 ms or when a message is sent to this
  // thread. PeekMessageW then delivers the pending sent messages; posted input is neither removed
  // nor handled until the worker is done.
  while (!done.load()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  worker.join();
}

void otherfunciton::OnBootDevice() {
  if (!prepare_port0_device()) return;
  run_load_worker_and_wait();
  // The load controls are enabled once the worker returns, whatever it reported.
  enable_load_controls(true);
}

void otherfunciton::OnLoadAndRun() {
  std::uint32_t load_address = 0, start_address = 0;
  parse_addresses(window_text_utf8(GetDlgItem(hwnd_, kLoadAddress)), window_text_utf8(GetDlgItem(hwnd_, kStartAddress)),
                  load_address, start_address);
  // The controls are disabled again before the file is chosen, so each load-and-run needs a new
  // boot first, even when the file choice is cancelled.
  enable_load_controls(false);
  const std::string file = choose_file(hwnd_);
  if (file.empty()) return;
  const auto path = find_port0_device(*setup_.discovery);
  if (!path) return;
  // The port context is reset for a fresh open: handle -1, notify index 0, and the chosen file as
  // the slot path.
  port_.context.device_path = *path;
  port_.context.handle = -1;
  port_.context.notify_index = 0;
  port_.load = {0, load_address, start_address};
  port_.slot_path = file;
  run_load_worker_and_wait();
}

void otherfunciton::OnBrowse() {
  const std::string folder = browse_for_folder(hwnd_);
  if (!folder.empty()) SetWindowTextW(GetDlgItem(hwnd_, kFolder), widen(folder).c_str());
}

void otherfunciton::OnRead() {
  // A click while a read is running is ignored.
  if (reading_.load()) return;
  if (!prepare_port0_device()) return;
  port_.slot_path = window_text_utf8(GetDlgItem(hwnd_, kFolder));
  if (!set_read_range(port_, signed_value(GetDlgItem(hwnd_, kFirstSector)),
                      signed_value(GetDlgItem(hwnd_, kSectorCount)))) {
    // On an invalid range, nothing has been disabled yet, so the operator can correct the values
    // and try again.
    platform::message_box("读取起始页或读取页总数无效!");
    return;
  }
  // Everything stays disabled until the dialog is opened again, so that no
  // second action starts beside the reading.
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    EnableWindow(child, FALSE);
  }
  // A thread must be joined before it is assigned a new one, because assigning to a joinable
  // std::thread ends the program. reading_ is already false here, so any earlier worker is
  // finishing or done.
  wait_for_read();
  reading_.store(true);
  const BootSetup boot = boot_setup_of(setup_.program_directory, setup_.cpu_type, setup_.ddr_type);
  // boot is captured by copy. port_ and setup_ are reached through this, which the destructor's
  // join keeps alive until the worker ends.
  read_worker_ = std::thread([this, boot] {
    run_read_worker(port_, setup_.handoff, boot);
    reading_.store(false);
  });
}

// The dialog stays open while a read is under way: its worker shows its
// result in a message box on the window thread.
void otherfunciton::OnClose() {
  // Once the worker clears reading_, the next Escape or close box ends the dialog.
  if (reading_.load()) return;
  EndDialog(hwnd_, IDCANCEL);
}

void otherfunciton::wait_for_read() {
  if (read_worker_.joinable()) read_worker_.join();
}

}  // namespace tarnbeck::win32
