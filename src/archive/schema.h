// Project archives name their format in the "schema" attribute of their
// top element; archives older than kOldestArchiveSchema are not read. Integer
// attributes that may be written in decimal or hexadecimal are read with
// ReadArchiveInt.
#pragma once

#include <cstdint>

#include "archive/archive.h"

inline constexpr int32_t kOldestArchiveSchema = 100;

// Reads the attribute as a signed 32-bit number: hexadecimal after a
// lower-case "0x", else decimal; leading blanks and a sign are accepted,
// reading stops at the first other character, no digit gives 0, and values
// beyond the 32-bit range are clamped to it. A missing attribute is handled
// by the accessor (its default, or the archive's error).
void ReadArchiveInt(CBvArchiveAttr attribute, int32_t& value);

// The header step of a project archive: reads the "schema" attribute of the
// current element with ReadArchiveInt, refuses the archive when it is below
// kOldestArchiveSchema (RefuseOldSchema), and only then stores the number in
// the archive (SetSchema). Returns the number read.
int32_t ReadArchiveSchema(CBvArchive& archive);
