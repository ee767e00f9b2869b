// The API tree as data: the directories in registration order, each with
// its constants and calls. Read once by RegisterApiTree (registry.cpp).
//
// A parameter is one text of six fields separated by "|":
//   name | type | default text | flags | constant pattern | description
// Types: "b" bool, "u8" "u16" "u32" "s16" "s32", "f" float, "h" handle,
// "s" string, "f[]" "u8[]" "u32[]" arrays, "a" an array of any element type.
// Flags: "r" by reference, "i" input. An empty default is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace bvapi::table {

struct ConstRow {
  const wchar_t* name;
  int32_t value;
  const wchar_t* description;
};

struct CallRow {
  const wchar_t* name;
  const char* classSuffix;  // null: the script name
  const char* result;       // a type as above, "v" for none
  const wchar_t* description;
  std::initializer_list<const wchar_t*> params;
};

struct DirRow {
  const wchar_t* path;        // the full script path; a path seen before adds calls to it
  const wchar_t* description; // null when the directory exists already
  const char* classPrefix;
  std::initializer_list<ConstRow> constants;
  std::initializer_list<CallRow> calls;
  // The directory and its calls are left out of the editors' listings.
  bool hidden = false;
};

// The directories in registration order.
const DirRow* Directories(size_t& count);

// The type code of a table type text; 0 for "v" and for an unknown text.
uint32_t TypeOfText(const char* text);

}  // namespace bvapi::table
