#pragma once
// Control identifiers of the main window. Fixed, so that a station's
// automation (and the window's own screenshot run) can reach a control by id.

namespace tarnbeck::win32 {

inline constexpr int kIdSlotCheck = 1000;   // + slot 0-7
inline constexpr int kIdSlotList = 1010;    // + slot 0-7
inline constexpr int kIdSlotBrowse = 1020;  // + slot 0-7
inline constexpr int kIdFilesGroup = 1030;
inline constexpr int kIdModeButton = 1040;
inline constexpr int kIdSerialButton = 1041;
inline constexpr int kIdBanner = 1042;
inline constexpr int kIdBurnGroup = 1043;
inline constexpr int kIdCpuLabel = 1044;
inline constexpr int kIdCpuList = 1045;
inline constexpr int kIdBoardLabel = 1046;
inline constexpr int kIdBoardList = 1047;
inline constexpr int kIdMediaLabel = 1048;
inline constexpr int kIdMediaList = 1049;
inline constexpr int kIdForceEraseBox = 1050;
inline constexpr int kIdFormatBox = 1051;
inline constexpr int kIdCounterLabel = 1052;
inline constexpr int kIdCounterField = 1053;
inline constexpr int kIdClearButton = 1054;
inline constexpr int kIdDebugGroup = 1055;
inline constexpr int kIdLogButton = 1056;
inline constexpr int kIdDebugButton = 1057;
inline constexpr int kIdProgressList = 1058;

// The dialog's window class and the start of its caption.
inline constexpr const wchar_t* kDialogClass = L"#32770";

}  // namespace tarnbeck::win32
