// The crash-report prompt: what the crash reporter needs of the user
// interface. The user interface implements it; without one the crash
// reporter asks through the program's message boxes.
#pragma once

#include <cstdint>
#include <string>

// What the crash reporter needs of the interface. Calls come from the
// reporter thread (a crash) or the caller's thread (a manual report).
class CrashReportUi {
 public:
  virtual ~CrashReportUi() = default;
  // The warning box with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::wstring& prompt) = 0;
  // Tells the user something (where a report file was written).
  virtual void Inform(const std::wstring& text) = 0;
};
