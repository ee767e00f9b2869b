// What the rest of the program sees of the test-script engine: whether a
// script is running, and the automation log.
#pragma once

#include <atomic>
#include <string>

class BV_ATE_Exe;

// The test-script engine that is running, or null. While it is set, message
// boxes are not shown.
extern std::atomic<BV_ATE_Exe*> ActiveAteEngine;

// Appends one line to the automation log: the local time as
// "dd-mm-yy[HH:MM:SS] ", the marker character, a blank, the text and a line
// end. The line goes to the log file when one is open, otherwise to the
// in-memory log text. Never fails.
void AteWriteLog(const std::wstring& text, wchar_t marker);

// Opens (appending) or closes the automation log file. False when the file
// cannot be opened; lines then keep going to the in-memory text.
bool AteOpenLogFile(const std::string& path);
void AteCloseLogFile();
// Whether lines go to a log file (the program was asked to keep one).
bool AteLogFileOpen();
// The in-memory log text, and emptying it.
std::wstring AteLogText();
void AteClearLogText();
