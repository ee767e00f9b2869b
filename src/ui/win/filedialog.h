// The system's file dialogs (GetOpenFileName, GetSaveFileName), modal over
// the window the user works in. `filters` are the choices of file kinds as
// shown ("Projects (*.bscada)"); `start` is the folder and file name the
// dialog starts at. The chosen path, or none when cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bvui {

std::optional<std::wstring> GetOpenFileName(const std::wstring& title, const std::wstring& start,
                                            const std::vector<std::wstring>& filters);
std::optional<std::wstring> GetSaveFileName(const std::wstring& title, const std::wstring& start,
                                            const std::vector<std::wstring>& filters);

}  // namespace bvui
