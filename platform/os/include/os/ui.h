// Message boxes, without a screen.
//
// A library of this system has no window to show a box on, and a box that
// waits for a click would stop a playout thread. MessageBoxA therefore never
// blocks: it hands caption, text and style to the current sink, which by
// default writes one line "MessageBox: <caption>: <text>" to the debugger
// output (standard error), and answers as if the box's default button had
// been pressed. A program (or a test) installs its own sink to log or record
// the boxes.
#pragma once

#include "os/types.h"

#include <functional>
#include <string>

namespace os {

// Buttons.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
// Modality and placement (accepted, no effect).
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Receives every message box: caption, text (null passed as empty) and style.
using MessageBoxSink =
    std::function<void(const std::string& caption, const std::string& text, UINT type)>;

// Shows a message box without blocking: gives it to the sink and returns the
// default button of the style's button set (MB_DEFBUTTONn picks the n-th
// button; out of range: the first). The window is ignored. Any thread; the
// sink is called on the caller's thread.
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

// Installs a sink (null restores the default) and returns the previous one.
// Any thread; a box being shown at that moment still goes to the old sink.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

} // namespace os
