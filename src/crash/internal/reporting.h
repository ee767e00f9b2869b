// What the parts of the crash reporter share. Internal to the crash layer.
#pragma once

#include <string>

#include "uiseam/crashprompt.h"

namespace bvcrash {

// A printf-style text of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True while a crash is being reported.
bool CrashInProgress();

// The interface that asks and informs: the installed one, else the
// program's message boxes.
CrashReportUi& ReportUi();

// Writes a report to a new file in the report folder
// ("<kind>-<time>-<process id>.txt"); returns its path, empty on failure.
std::string WriteReportFile(const std::string& text, const char* kind);

}  // namespace bvcrash
