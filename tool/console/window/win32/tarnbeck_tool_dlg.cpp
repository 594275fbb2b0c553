/*
 * Runs the main window as a modal dialog whose controls are built in code, and keeps them in step
 * with model_, which holds the state. Operator actions arrive in OnCommand, go to the model, and
 * end with refresh, which writes the model's view back to the controls; refreshing_ makes
 * OnCommand ignore the notifications raised meanwhile. Two timers drive the model: one calls
 * dispatch_tick every two seconds, the other applies lock_tick's enable states every 50 ms.
 * Progress from other threads reaches the window thread as WM_DEVICE_PROGRESS and redraws that
 * port's row in the owner-drawn list.
 */
#include "tool/console/window/win32/tarnbeck_tool_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <initializer_list>

#include "tool/console/window/win32/control_ids.h"
#include "tool/console/window/win32/dialog_controls.h"
#include "tool/console/window/win32/pictures.h"
#include "tool/console/window/win32/wide_text.h"
#include "wire/ports.h"

namespace tarnbeck::win32 {
namespace {

// Handle tells the two timers apart by these ids.
constexpr UINT_PTR kDispatchTimer = 0;  // timer 0
constexpr UINT_PTR kLockTimer = 3;      // timer 3
constexpr UINT kDispatchIntervalMs = 2000;
constexpr UINT kLockIntervalMs = 50;
// The low four bits of a system-menu command are reserved for the system, so Handle masks
// WM_SYSCOMMAND's wparam with 0xFFF0 before it compares with this id.
constexpr UINT kAboutCommand = 0x10;
constexpr int kClientWidth = 900;
constexpr int kClientHeight = 600;
// Given to the list in WM_MEASUREITEM, so every row is 22 pixels high.
constexpr int kListRowHeight = 22;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;

std::wstring list_entry(HWND list, int index) {
  // The length excludes the terminator, and an invalid index gives CB_ERR. For "abc", the buffer
  // holds 4 characters for CB_GETLBTEXT's null and is then trimmed to 3.
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void set_text_if_changed(HWND control, const std::wstring& text) {
  // Only a differing text is written. refresh runs after every action, so this leaves unchanged
  // controls alone.
  if (window_text(control) != text) SetWindowTextW(control, text.c_str());
}

// Each slot family uses kMaxFiles consecutive ids from its first. kIdSlotList + 2 is slot 2's
// list, and callers get the slot back as id minus first.
bool is_slot_control(int id, int first) { return id >= first && id < first + kMaxFiles; }

}  // namespace

void CTarnbeckToolDlg::WindowProgressSink::device_progress(int port, int code, std::int32_t value) {
  // On the window thread, or when there is no window yet or any more, the progress is applied at
  // once. From any other thread, SendMessageW blocks the caller until the window thread has
  // handled it.
  if (GetCurrentThreadId() == dlg_.window_thread_ || !dlg_.hwnd_) {
    dlg_.OnDeviceProgress(port, code, value);
    return;
  }
  SendMessageW(dlg_.hwnd_, WM_DEVICE_PROGRESS, progress_wparam(port, code), static_cast<LPARAM>(value));
}

CTarnbeckToolDlg::CTarnbeckToolDlg(ConsoleBackend& backend, JobPorts& jobs) : model_(backend, jobs) {}

CTarnbeckToolDlg::~CTarnbeckToolDlg() {
  // Each object may be null when OnInitDialog never ran.
  for (HGDIOBJ object : std::initializer_list<HGDIOBJ>{dialog_font_, list_font_, banner_}) {
    if (object) DeleteObject(object);
  }
  if (big_icon_) DestroyIcon(big_icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

void CTarnbeckToolDlg::DoModal(const WindowStart& start) {
  start_ = start;
  run_dialog(nullptr, kDialogStyle, &CTarnbeckToolDlg::DialogProc, reinterpret_cast<LPARAM>(this));
  // With the window gone, the sink is detached and hwnd_ cleared, so later progress goes straight
  // to OnDeviceProgress.
  messages_.set_window(nullptr);
  hwnd_ = nullptr;
}

INT_PTR CALLBACK CTarnbeckToolDlg::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CTarnbeckToolDlg*>(lparam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    self->hwnd_ = hwnd;
    // The progress sink compares the calling thread with this id.
    self->window_thread_ = GetCurrentThreadId();
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CTarnbeckToolDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (message == WM_MEASUREITEM && wparam == static_cast<WPARAM>(kIdProgressList)) {
    // Sent while the list is being created, before the dialog knows it.
    reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = kListRowHeight;
    return TRUE;
  }
  // Messages before WM_INITDIALOG find no object and get FALSE.
  return self ? self->Handle(message, wparam, lparam) : FALSE;
}

INT_PTR CTarnbeckToolDlg::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      // Every command is reported as handled, whatever OnCommand did with it.
      return TRUE;
    case WM_TIMER:
      if (wparam == kDispatchTimer) OnDispatchTimer();
      if (wparam == kLockTimer) OnLockTimer();
      return TRUE;
    case WM_DEVICE_PROGRESS:
      // The port is in the low 8 bits of wparam and the code in bits 16–31; lparam carries the
      // signed value. For example, wparam 0x00050003 means port 3, code 5.
      OnDeviceProgress(static_cast<int>(wparam & 0xFFu), static_cast<int>((wparam >> 16) & 0xFFFFu),
                       static_cast<std::int32_t>(lparam));
      return TRUE;
    case kShowMessageBox: {
      // lparam points to a Call: its request is shown, and its answer is stored before the message
      // returns.
      auto* call = reinterpret_cast<WindowMessageSink::Call*>(lparam);
      call->answer = messages_.show(*call->request);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (wparam == static_cast<WPARAM>(kIdProgressList)) {
        list_.DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom == static_cast<UINT_PTR>(kIdProgressList) &&
          (header->code == LVN_ITEMCHANGED || header->code == LVN_INSERTITEM || header->code == LVN_DELETEITEM)) {
        // LVN_ITEMCHANGED, LVN_INSERTITEM and LVN_DELETEITEM redraw the item and its neighbours.
        list_.OnItemChanged(reinterpret_cast<const NMLISTVIEW*>(lparam)->iItem);
      }
      // Returning FALSE lets the list's default handling go on.
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The returned brush paints the background of static and button controls.
      return OnControlColour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0u) == kAboutCommand) {
        OnAbout();
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      // Only the minimised window is painted here; otherwise FALSE lets the default painting run.
      return OnPaintMinimised() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      // The icon shown while the minimised window is dragged.
      return reinterpret_cast<INT_PTR>(small_icon_);
    default:
      return FALSE;
  }
}

HWND CTarnbeckToolDlg::add_control(const wchar_t* window_class, const std::string& text, DWORD style, int id, int x,
                                   int y, int width, int height) {
  return win32::add_control(hwnd_, dialog_font_, window_class, text, style, id, x, y, width, height);
}

void CTarnbeckToolDlg::build_controls() {
  constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
  constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
  constexpr DWORD kDropDown = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  constexpr DWORD kLabel = SS_LEFT | SS_CENTERIMAGE;

  add_control(WC_BUTTONW, "选择烧录文件", BS_GROUPBOX, kIdFilesGroup, 8, 6, 530, 262);
  for (int i = 0; i < kMaxFiles; ++i) {
    // Slot rows are 29 pixels apart, so slot 3 sits at y = 115. A combo box's height of 200 covers
    // its dropped list.
    const int y = 28 + i * 29;
    add_control(WC_BUTTONW, "", kCheck, kIdSlotCheck + i, 18, y, 118, 24);
    add_control(WC_COMBOBOXW, "", kDropDown, kIdSlotList + i, 140, y, 300, 200);
    add_control(WC_BUTTONW, "打开...", kButton, kIdSlotBrowse + i, 446, y, 82, 24);
  }

  HWND banner = add_control(WC_STATICW, "", SS_BITMAP, kIdBanner, 548, 8, 344, 64);
  // The banner is made compatible with the window's DC. The static control shows it, and banner_
  // keeps it for the destructor to delete.
  HDC dc = GetDC(hwnd_);
  banner_ = make_banner(dc, 344, 64);
  ReleaseDC(hwnd_, dc);
  SendMessageW(banner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_));

  add_control(WC_BUTTONW, "烧录", BS_GROUPBOX, kIdBurnGroup, 548, 78, 344, 196);
  add_control(WC_STATICW, "CPU型号：", kLabel, kIdCpuLabel, 560, 100, 100, 24);
  HWND cpu = add_control(WC_COMBOBOXW, "", kDropDown, kIdCpuList, 664, 100, 218, 200);
  // Names are added in kCpuNames order, so refresh can select the model's cpu_index directly.
  for (const char* name : kCpuNames) SendMessageW(cpu, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).c_str()));
  add_control(WC_STATICW, "可用烧录配置：", kLabel, kIdBoardLabel, 560, 128, 100, 24);
  add_control(WC_COMBOBOXW, "", kDropDown, kIdBoardList, 664, 128, 218, 200);
  add_control(WC_STATICW, "烧录介质：", kLabel, kIdMediaLabel, 560, 156, 100, 24);
  add_control(WC_COMBOBOXW, "", kDropDown, kIdMediaList, 664, 156, 218, 200);
  // The force-erase box is created disabled and apply_lock keeps it so; only its check mark
  // follows the model.
  add_control(WC_BUTTONW, "烧录前整片擦除", kCheck | WS_DISABLED, kIdForceEraseBox, 560, 184, 200, 22);
  add_control(WC_BUTTONW, kFormatAfterLabel, kCheck, kIdFormatBox, 560, 208, 200, 22);
  add_control(WC_STATICW, "烧录计数：", kLabel, kIdCounterLabel, 560, 238, 100, 24);
  add_control(WC_EDITW, "", WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, kIdCounterField, 664, 239, 130, 22);
  add_control(WC_BUTTONW, "清除", kButton, kIdClearButton, 800, 238, 82, 24);

  add_control(WC_BUTTONW, "调试", BS_GROUPBOX, kIdDebugGroup, 548, 280, 344, 56);
  add_control(WC_BUTTONW, "查看烧录日志", kButton, kIdLogButton, 560, 300, 154, 26);
  add_control(WC_BUTTONW, "进入调试", kButton, kIdDebugButton, 726, 300, 154, 26);
  add_control(WC_BUTTONW, kNormalModeButton, kButton, kIdModeButton, 548, 344, 168, 28);
  add_control(WC_BUTTONW, "烧写序列号", kButton, kIdSerialButton, 724, 344, 168, 28);

  // LVS_OWNERDRAWFIXED makes the list send WM_MEASUREITEM while it is created and WM_DRAWITEM for
  // each row to this dialog, which hands them to list_.
  HWND list = add_control(WC_LISTVIEWW, "", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
                          kIdProgressList, 8, 382, 884, 210);
  list_.Attach(list);
}

void CTarnbeckToolDlg::place_window() { size_and_centre(hwnd_, kClientWidth, kClientHeight, nullptr); }

void CTarnbeckToolDlg::add_about_item() {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (!menu) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAboutCommand, widen("关于 TarnbeckTool(&A)...").c_str());
}

BOOL CTarnbeckToolDlg::OnInitDialog() {
  // The order matters. The message sink needs the window first, and both fonts must exist before
  // build_controls, whose add_control uses dialog_font_.
  messages_.set_window(hwnd_);
  dialog_font_ = make_dialog_font(hwnd_, 9);
  list_font_ = make_dialog_font(hwnd_, 10);
  place_window();
  build_controls();

  // 1. the About item; the big and small icons
  add_about_item();
  big_icon_ = make_tool_icon(GetSystemMetrics(SM_CXICON));
  small_icon_ = make_tool_icon(GetSystemMetrics(SM_CXSMICON));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));

  // 2-9: discovery, port table, title, board setting, controls, mode, board
  // list, card library; then the start's files, each as a browse of its slot
  model_.open_on(start_);
  // The title comes from the model after open_on.
  SetWindowTextW(hwnd_, widen(model_.title()).c_str());
  HWND media = GetDlgItem(hwnd_, kIdMediaList);
  // The media list is filled once, before refresh selects the model's storage_media_index in it.
  SendMessageW(media, CB_RESETCONTENT, 0, 0);
  for (const char* name : kStorageMediaNames) {
    SendMessageW(media, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).c_str()));
  }
  refresh();

  // 10. both timers
  start_timers();

  // 11. the progress list and its eight rows
  list_.SetupColumns();
  // Item index equals port number, so RedrawRow(port) finds the port's row; the items point at
  // rows held in model_.
  for (int port = 0; port < wire::kPortCount; ++port) list_.AddRow(&model_.rows().row(port));

  // 12. the list's font; the focus on the mode button
  SendMessageW(list_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(list_font_), TRUE);
  SetFocus(GetDlgItem(hwnd_, kIdModeButton));
  return FALSE;  // the focus is set
}

void CTarnbeckToolDlg::OnCommand(int id, int notification, HWND control) {
  // Commands raised while refresh writes the controls are dropped.
  if (refreshing_) return;
  if (id == IDOK) return;  // Enter: the window stays open
  if (id == IDCANCEL) {    // Escape or the close box
    close_window();
    return;
  }
  if (notification == CBN_DROPDOWN) {
    // CBN_DROPDOWN arrives before the list opens; only the slot lists and the board list are
    // widened to their longest entry.
    if (is_slot_control(id, kIdSlotList) || id == kIdBoardList) widen_drop_down(control);
    return;
  }
  if (is_slot_control(id, kIdSlotCheck) && notification == BN_CLICKED) {
    // The slot number is the id minus the family's first id.
    model_.set_ticked(id - kIdSlotCheck, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    refresh();
  } else if (is_slot_control(id, kIdSlotBrowse) && notification == BN_CLICKED) {
    browse(id - kIdSlotBrowse);
  } else if (is_slot_control(id, kIdSlotList) && notification == CBN_SELCHANGE) {
    model_.select_history(id - kIdSlotList, static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    refresh();
  } else if (id == kIdModeButton && notification == BN_CLICKED) {
    model_.toggle_mode();
    refresh();
  } else if (id == kIdFormatBox && notification == BN_CLICKED) {
    model_.set_format(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    refresh();
  } else if (id == kIdMediaList && notification == CBN_SELCHANGE) {
    model_.select_storage_media(static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    refresh();
  } else if (id == kIdCpuList && notification == CBN_SELCHANGE) {
    model_.select_cpu(static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    refresh();
  } else if (id == kIdBoardList && notification == CBN_SELCHANGE) {
    const int index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
    // A CB_GETCURSEL of -1 (no selection) selects an empty board name; otherwise the entry's text
    // is passed on.
    model_.select_board(index >= 0 ? narrow(list_entry(control, index)) : std::string());
    refresh();
  } else if (id == kIdClearButton && notification == BN_CLICKED) {
    model_.reset_counter();
    refresh();
  } else if (id == kIdSerialButton && notification == BN_CLICKED) {
    // run_modal stops both timers while the station dialog is open.
    run_modal(run_serial_station_);
  } else if (id == kIdDebugButton && notification == BN_CLICKED) {
    run_modal(run_debug_dialog_);
  }
  // "查看烧录日志" has no action.
}

void CTarnbeckToolDlg::set_list_entries(HWND list, const std::vector<std::string>& entries, int selected) {
  const int shown = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  // The list is rebuilt only when the count or any text differs. With the same three entries, only
  // the selection is set.
  bool same = shown == static_cast<int>(entries.size());
  for (int k = 0; same && k < shown; ++k) same = list_entry(list, k) == widen(entries[static_cast<std::size_t>(k)]);
  if (!same) {
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(entry).c_str()));
    }
  }
  // A selected value of -1 clears the shown selection.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void CTarnbeckToolDlg::refresh_slot(int i) {
  const SlotControls& s = model_.slot(i);
  HWND check = GetDlgItem(hwnd_, kIdSlotCheck + i);
  set_text_if_changed(check, widen(s.label));
  SendMessageW(check, BM_SETCHECK, s.ticked ? BST_CHECKED : BST_UNCHECKED, 0);
  enable(kIdSlotCheck + i, s.enabled);
  enable(kIdSlotList + i, s.enabled);
  enable(kIdSlotBrowse + i, s.enabled);
  set_list_entries(GetDlgItem(hwnd_, kIdSlotList + i), s.entries, s.selected);
}

void CTarnbeckToolDlg::refresh_counter() {
  set_text_if_changed(GetDlgItem(hwnd_, kIdCounterField), std::to_wstring(model_.counter()));
}

void CTarnbeckToolDlg::refresh() {
  refreshing_ = true;  // setting a control's text or state raises no operator action
  for (int i = 0; i < kMaxFiles; ++i) refresh_slot(i);
  set_text_if_changed(GetDlgItem(hwnd_, kIdModeButton), widen(model_.mode_button_text()));
  SendMessageW(GetDlgItem(hwnd_, kIdCpuList), CB_SETCURSEL, static_cast<WPARAM>(model_.cpu_index()), 0);
  SendMessageW(GetDlgItem(hwnd_, kIdMediaList), CB_SETCURSEL, static_cast<WPARAM>(model_.storage_media_index()), 0);
  set_list_entries(GetDlgItem(hwnd_, kIdBoardList), model_.board_list().entries, model_.board_list().selected);
  const FormatBox& box = model_.format_box();
  HWND format = GetDlgItem(hwnd_, kIdFormatBox);
  set_text_if_changed(format, widen(box.text));
  // A hidden format box still gets its check state and enable state set.
  ShowWindow(format, box.visible ? SW_SHOW : SW_HIDE);
  SendMessageW(format, BM_SETCHECK, box.checked ? BST_CHECKED : BST_UNCHECKED, 0);
  enable(kIdFormatBox, box.enabled);
  SendMessageW(GetDlgItem(hwnd_, kIdForceEraseBox), BM_SETCHECK,
               model_.force_erase_checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  refresh_counter();
  refreshing_ = false;
}

void CTarnbeckToolDlg::widen_drop_down(HWND list) {
  HDC dc = GetDC(list);
  // Entries are measured with the list's own font.
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  int widest = 0;
  const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int k = 0; k < count; ++k) {
    const std::wstring text = list_entry(list, k);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // Each entry gets one average character width of margin.
    widest = std::max(widest, static_cast<int>(size.cx) + static_cast<int>(metrics.tmAveCharWidth));
  }
  SelectObject(dc, old_font);
  ReleaseDC(list, dc);
  // For example, a widest entry of 250 plus a margin of 7, two edges of 2 and a scroll bar of 17
  // gives 278 pixels.
  const int width = widest + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
  SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

void CTarnbeckToolDlg::browse(int slot) {
  const std::string chosen = choose_file(hwnd_);
  // An empty name means the file choice was cancelled.
  if (chosen.empty()) return;
  model_.browse(slot, chosen);
  refresh();
}

void CTarnbeckToolDlg::OnDispatchTimer() {
  // The counter is refreshed before and after the dispatch, so a count changed by either tick
  // shows at once.
  refresh_counter();
  // A message box raised by a dispatch ("Invalid handle!") runs a nested
  // message loop in which the timer fires again; the ports must not be taken
  // up by a second dispatch while the first is still going through them.
  if (dispatching_) return;
  dispatching_ = true;
  model_.dispatch_tick();
  dispatching_ = false;
  refresh_counter();
}

void CTarnbeckToolDlg::enable(int id, bool on) {
  HWND control = GetDlgItem(hwnd_, id);
  // EnableWindow is called only when the state differs; the lock timer calls this for many
  // controls every 50 ms.
  if (control && (IsWindowEnabled(control) != FALSE) != on) EnableWindow(control, on ? TRUE : FALSE);
}

void CTarnbeckToolDlg::apply_lock(const ControlLock& lock) {
  for (int id : {kIdModeButton, kIdCounterField, kIdClearButton, kIdCpuList, kIdSerialButton, kIdBoardList,
                 kIdMediaList, kIdLogButton, kIdDebugButton}) {
    enable(id, lock.settings_enabled);
  }
  // The force-erase box is disabled on every tick.
  enable(kIdForceEraseBox, false);
  // An unset optional leaves its controls as they are.
  if (lock.format_box_enabled) enable(kIdFormatBox, *lock.format_box_enabled);
  for (int i = 0; i < kMaxFiles; ++i) {
    if (!lock.slot_enabled[static_cast<std::size_t>(i)]) continue;
    const bool on = *lock.slot_enabled[static_cast<std::size_t>(i)];
    enable(kIdSlotCheck + i, on);
    enable(kIdSlotList + i, on);
    enable(kIdSlotBrowse + i, on);
  }
}

void CTarnbeckToolDlg::OnLockTimer() {
  refresh_counter();
  apply_lock(model_.lock_tick());
}

void CTarnbeckToolDlg::OnDeviceProgress(int port, int code, std::int32_t value) {
  // The row is redrawn only when the model reports that the progress changed something.
  if (model_.progress(port, code, value)) list_.RedrawRow(port);
}

void CTarnbeckToolDlg::OnAbout() {
  const std::wstring text = widen("TarnbeckTool " + model_.backend().read_tool_version());
  MessageBoxW(hwnd_, text.c_str(), widen("关于 TarnbeckTool").c_str(), MB_OK | MB_ICONINFORMATION);
}

INT_PTR CTarnbeckToolDlg::OnControlColour(HDC dc, HWND control) {
  SetBkMode(dc, TRANSPARENT);
  // The CPU label's text is red. The transparent mode lets the button-face brush show behind every
  // label and button.
  if (GetDlgCtrlID(control) == kIdCpuLabel) SetTextColor(dc, RGB(255, 0, 0));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

bool CTarnbeckToolDlg::OnPaintMinimised() {
  if (!IsIconic(hwnd_)) return false;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd_, &paint);
  SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The icon is centred in the client area: with a client 36 pixels wide and an icon of 32, x =
  // (36 − 32 + 1)/2 = 2.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, big_icon_);
  EndPaint(hwnd_, &paint);
  return true;
}

void CTarnbeckToolDlg::start_timers() {
  SetTimer(hwnd_, kDispatchTimer, kDispatchIntervalMs, nullptr);
  SetTimer(hwnd_, kLockTimer, kLockIntervalMs, nullptr);
  // run_modal reads this flag to decide whether to restart the timers.
  timers_running_ = true;
}

void CTarnbeckToolDlg::stop_timers() {
  KillTimer(hwnd_, kDispatchTimer);
  KillTimer(hwnd_, kLockTimer);
  timers_running_ = false;
}

void CTarnbeckToolDlg::run_modal(const std::function<void(HWND)>& run) {
  if (!run) return;  // the dialog is not part of this build
  const bool were_running = timers_running_;
  // With the timers stopped, no dispatch or lock tick runs while the modal dialog's loop
  // dispatches this window's messages; they are restarted only if they were running before.
  stop_timers();
  run(hwnd_);
  if (were_running) start_timers();
}

void CTarnbeckToolDlg::close_window() {
  // When the model refuses to close, the window stays open and the timers keep running.
  if (!model_.request_close()) return;
  stop_timers();
  EndDialog(hwnd_, IDCANCEL);
}

}  // namespace tarnbeck::win32
