/*
 * Packs a project folder into a package file in stages: the folder is read into a PackContents,
 * the contents become an option text and a list of section bytes, these become one checksummed
 * payload, and the payload goes into a container under the package key. WritePackage runs the
 * stages in that order. A stage that fails returns false and leaves a message in an optional
 * string, except WrapPayload, which returns an empty string. Option text and entry table must list
 * sections in the same order (components, libraries, resources), because only position ties a name
 * to its bytes.
 */
#include "packwriter/packwriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive/checksum.h"
#include "archive/container.h"
#include "archive/xmltokens.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "project/package/packageformat.h"
#include "project/package/packagekey.h"
#include "project/package/scadapackage.h"
#include "settings/options/packageoptions.h"

namespace bvpack {

namespace fs = std::filesystem;

namespace {

// Overwrites four bytes that are already in `out`; the string is not grown, so it must reach at
// least to at + 4.
void PutBE32(std::string& out, size_t at, uint32_t v) {
  bvpkg::StoreBE32(reinterpret_cast<uint8_t*>(out.data() + at), v);
}

uint32_t Crc(std::string_view bytes) { return BvCrc32(0, bytes.data(), bytes.size()); }

// Returns false so that a caller can report and leave in one statement. A null `error` drops the
// message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Binary mode keeps section bytes exactly as they are on disk. An empty file is a success with
// empty bytes.
bool ReadWhole(const fs::path& path, std::string& bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read " + path.string());
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? true : Fail(error, "cannot read " + path.string());
}

// Text as the loader reads option lists: UTF-8, or Windows-1252 where it is
// not UTF-8; the package carries it as UTF-8.
std::string AsUtf8(std::string_view text) { return Utf16ToUtf8(Utf8OrWindows1252ToUtf16(text)); }

// A list file of the folder, read as text.
bool ReadText(const fs::path& path, std::string& text, std::string* error) {
  if (!ReadWhole(path, text, error)) return false;
  text = AsUtf8(text);
  return true;
}

// Carriage returns count as blanks, so list files with CR LF line ends work although Pieces cuts
// only at the line feed. Text of blanks alone gives an empty string.
std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The trimmed, non-empty pieces of a text cut at `separator`.
std::vector<std::string> Pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  // A missing separator is clamped to the end of the text, so the last piece needs no separator
  // after it. "a;;b" is cut at 1 and 2, then at the end, 4; the empty middle piece is dropped and
  // pos = 5 ends the loop.
  while (pos <= text.size()) {
    const size_t end = std::min(text.find(separator, pos), text.size());
    if (std::string piece = Trim(text.substr(pos, end - pos)); !piece.empty()) pieces.push_back(piece);
    pos = end + 1;
  }
  return pieces;
}

// The lines of a list file, without blank lines and "#" comments.
std::vector<std::string> ListLines(std::string_view text) {
  std::vector<std::string> lines = Pieces(text, '\n');
  // Pieces returns no empty strings, so line[0] exists. It has trimmed the lines too, so an
  // indented "#" also starts a comment.
  std::erase_if(lines, [](const std::string& line) { return line[0] == '#'; });
  return lines;
}

// The files of a folder (and of its subfolders when `deep`) by their paths
// below it ("/" between folders, as text), in the byte order of those paths.
std::vector<std::pair<std::string, fs::path>> FilesOf(const fs::path& folder, bool deep) {
  std::vector<std::pair<std::string, fs::path>> files;
  // A folder that does not exist counts as empty, which makes components/, libraries/ and
  // resources/ optional.
  if (!fs::is_directory(folder)) return files;
  auto add = [&](const fs::directory_entry& e) {
    if (e.is_regular_file())
      files.emplace_back(AsUtf8(fs::relative(e.path(), folder).generic_string()), e.path());
  };
  if (deep) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) add(e);
  } else {
    for (const auto& e : fs::directory_iterator(folder)) add(e);
  }
  // Directory iteration has no fixed order. Pairs compare by the relative path first, so section
  // numbers come out the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Appends one section for each file of the folder `kind`. An entry of `names` that is used is
// taken out of the map, so whatever is left after the three kinds are read names no file;
// ReadPackageFolder relies on this.
bool ReadSections(const fs::path& root, const char* kind, bool deep,
                  std::map<std::string, std::vector<std::string>>& names, std::vector<PackSection>& out,
                  std::string* error) {
  for (const auto& [relative, file] : FilesOf(root / kind, deep)) {
    PackSection section;
    if (!ReadWhole(file, section.bytes, error)) return false;
    section.path = relative;
    // The comparison is case-sensitive: "a.XML" does not count as XML and is packed as it is.
    section.xml = file.extension() == ".xml";
    if (auto it = names.find(std::string(kind) + "/" + relative); it != names.end()) {
      section.names = std::move(it->second);
      names.erase(it);
    } else {
      std::string name = relative;
      std::replace(name.begin(), name.end(), '/', '\\');
      section.names.push_back(name);
    }
    out.push_back(std::move(section));
  }
  return true;
}

// The XML text of an element and everything below it, attribute values and
// texts escaped. Iterative: the parser accepts deep nesting.
std::string ElementText(const XMLTokenNode* top) {
  // Writes start tags on the way down and end tags on the way up, following parent links instead
  // of recursing. For <a><b/>t</a> it enters a, enters b, moves to its sibling t, climbs to a,
  // writes </a> and stops, since a is `top`. The test for `top` comes before the step to a
  // sibling, so siblings of the starting element are not written.
  std::wstring out;
  auto enter = [&](const XMLTokenNode* n) {
    if (n->IsText()) {
      // A text node carries its characters as the value of its first attribute.
      const XMLTokenAttr* text = n->FirstAttribute();
      if (text) out += XmlEscape(text->Value());
      return;
    }
    out += L"<" + n->Name();
    for (const XMLTokenAttr* a = n->FirstAttribute(); a; a = a->Next())
      out += L" " + a->Name() + L"=\"" + XmlEscape(a->Value()) + L"\"";
    // An element without children closes itself here, so `leave` must make the same test or it
    // would write a second end.
    out += n->FirstChild() ? L">" : L"/>";
  };
  auto leave = [&](const XMLTokenNode* n) {
    if (!n->IsText() && n->FirstChild()) out += L"</" + n->Name() + L">";
  };
  for (const XMLTokenNode* n = top;;) {
    enter(n);
    if (n->FirstChild()) {
      n = n->FirstChild();
      continue;
    }
    for (;;) {
      leave(n);
      if (n == top) return Utf16ToUtf8(out);
      if (n->NextSibling()) {
        n = n->NextSibling();
        break;
      }
      n = n->Parent();
    }
  }
}

// Keys that the loader counts or looks up as the key of a section: "comp",
// "compdll" or "res" followed by anything it reads as a number.
bool IsSectionKey(std::string_view key) {
  for (std::string_view prefix : {"compdll", "comp", "res"}) {
    if (key.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = key.substr(prefix.size());
    // The digit test is needed besides the number test: "comp0" reads as the number 0 but is still
    // a section key.
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') return true;
    if (bvsettings::ParsePackageInt(Utf8ToUtf16(rest)) != 0) return true;
  }
  return false;
}

}  // namespace

// Writes the given options first and the section keys after them. The limits are checked last
// because they are measured on the finished text, which includes those keys. After a failure
// `text` may hold a part of the list.
bool MakeOptionText(const PackContents& contents, std::string& text, std::string* error) {
  text.clear();
  auto append = [&](const std::string& pair) {
    if (!text.empty()) text += ';';
    text += pair;
  };
  bool version = false;
  for (const std::string& pair : contents.options) {
    // The explicit length 2 keeps the zero byte in the search set; a plain literal would end
    // before it.
    if (pair.find_first_of(std::string_view(";\0", 2)) != std::string::npos)
      return Fail(error, "the option \"" + pair + "\" holds \";\" or a zero byte");
    const size_t colon = pair.find(':');
    if (colon == 0 || (colon != std::string::npos && pair.find(':', colon + 1) != std::string::npos))
      return Fail(error, "the option \"" + pair + "\" is not of the form key:value");
    // Without a colon, substr takes the whole pair as the key, so the section check covers bare
    // keys too.
    const std::string_view key = std::string_view(pair).substr(0, colon);
    if (IsSectionKey(key))
      return Fail(error, "the option \"" + pair + "\" names a section; the writer sets those keys itself");
    version = version || key == "version";
    append(pair);
  }
  if (!version) return Fail(error, "the options give no \"version\" of the program the project needs");

  // Must stay in the order in which BuildPayload collects the entries.
  const std::pair<const char*, const std::vector<PackSection>*> kinds[] = {
      {"comp", &contents.components}, {"compdll", &contents.libraries}, {"res", &contents.resources}};
  size_t sections = 0;
  for (const auto& [prefix, list] : kinds) {
    for (size_t i = 0; i < list->size(); ++i) {
      const std::vector<std::string>& given = (*list)[i].names;
      // A section without a name would leave its key out, and the loader
      // would then count the sections of its kind short.
      if (given.empty())
        return Fail(error,
                    std::string("section ") + std::to_string(i + 1) + " of \"" + prefix + "\" has no name");
      std::string value;
      for (const std::string& name : given) {
        if (name.empty() || name.find_first_of(std::string_view("|;?\0", 4)) != std::string::npos)
          return Fail(error, "the section name \"" + name +
                                 "\" is empty or holds \"|\", \";\", \"?\" or a zero byte");
        if (!value.empty()) value += '|';
        // ":" ends the key in a pair, so a name carries it as "?": "a:b" is written "a?b". That is
        // why a name may not hold a "?" of its own.
        for (char c : name) value += c == ':' ? '?' : c;
      }
      // Numbers start at 1 for each kind, while the entry table runs on through all kinds: two
      // components and a library give comp1, comp2 and compdll1 for table entries 0, 1 and 2.
      append(std::string(prefix) + std::to_string(i + 1) + ":" + value);
    }
    sections += list->size();
  }
  // What the loader reads of a package, measured as the loader measures it.
  if (sections > bvpkg::kMaxSections)
    return Fail(error, std::to_string(sections) + " sections; a package holds at most " +
                           std::to_string(bvpkg::kMaxSections));
  if (text.size() > bvpkg::kMaxOptionListBytes)
    return Fail(error, "an option list of " + std::to_string(text.size()) +
                           " bytes; a package holds at most " + std::to_string(bvpkg::kMaxOptionListBytes));
  const ScadaPackage::OptionTextSize size = ScadaPackage::MeasureOptionText(text);
  if (size.pairs > bvpkg::kMaxOptionPairs)
    return Fail(error, "more than " + std::to_string(bvpkg::kMaxOptionPairs) +
                           " options, as many as a package holds");
  if (size.sectionNames > bvpkg::kMaxSectionNames)
    return Fail(error, "more than " + std::to_string(bvpkg::kMaxSectionNames) +
                           " section names, as many as a package holds");
  return true;
}

// Lays out a zero-filled directory, then the sections one after the other, each behind a copy of
// its CRC. Section positions are known only while appending, so the directory slots are filled in
// as each section is added.
std::string BuildPayload(std::string_view project, std::string_view device, std::string_view options,
                         const std::vector<std::string>& entries) {
  const size_t directoryEnd = bvpkg::kEntryTableAt + entries.size() * bvpkg::kEntrySize;
  std::string payload(directoryEnd, '\0');
  auto addSection = [&](std::string_view data, size_t slot) {
    const uint32_t crc = Crc(data);
    PutBE32(payload, slot, crc);
    // The offset points at the CRC copy, not at the data. With a directory of D bytes and a
    // project of 10, the project's offset is D, its data starts at D + 4 and the next section's
    // offset is D + 14.
    PutBE32(payload, slot + 4, static_cast<uint32_t>(payload.size()));
    payload.append(4, '\0');
    PutBE32(payload, payload.size() - 4, crc);
    payload.append(data);
  };
  addSection(project, bvpkg::kProjectDataAt);
  addSection(device, bvpkg::kDeviceDescriptionAt);
  addSection(options, bvpkg::kOptionListAt);
  for (size_t i = 0; i < entries.size(); ++i)
    addSection(entries[i], bvpkg::kEntryTableAt + i * bvpkg::kEntrySize);
  PutBE32(payload, bvpkg::kDirectoryEndAt, static_cast<uint32_t>(directoryEnd));
  // Covers the slots and the directory end, so it can be computed only once these are set.
  PutBE32(
      payload, bvpkg::kDirectoryCrcAt,
      Crc(std::string_view(payload).substr(bvpkg::kDirectoryEndAt, directoryEnd - bvpkg::kDirectoryEndAt)));
  // Covers everything from byte 4 on and is therefore written last; a later change to those bytes
  // would make it stale.
  PutBE32(payload, bvpkg::kWholeCrcAt, Crc(std::string_view(payload).substr(4)));
  return payload;
}

bool BuildPayload(const PackContents& contents, std::string& payload, std::string* error) {
  std::string options;
  if (!MakeOptionText(contents, options, error)) return false;
  std::vector<std::string> entries;
  for (const auto* list : {&contents.components, &contents.libraries, &contents.resources})
    for (const PackSection& s : *list) entries.push_back(s.bytes);
  payload = BuildPayload(contents.project, contents.device, options, entries);
  // Offsets are stored in 32 bits, so a larger payload is refused here, after it is built.
  if (payload.size() > UINT32_MAX) return Fail(error, "the package would exceed 4 GB");
  return true;
}

// Returns an empty string when the key cannot be built, which WritePackage turns into its message.
// The key is wiped from the stack once the container is made.
std::string WrapPayload(std::string_view payload) {
  uint8_t key[bvpkg::kPackageKeySize];
  if (!bvpkg::BuildPackageKey(key)) return {};
  std::string file = WriteBvContainer(payload, key);
  bvpkg::WipeKey(key, sizeof key);
  return file;
}

bool KeyDefinitionArchive(std::string_view xml, std::string& archive, std::string* error) {
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseText(xml));
  if (!root.Get() || root.Get()->IsText())
    return Fail(error, "not an XML document: " + (reader.GetLastError().empty() ? std::string("no element")
                                                                               : reader.GetLastError()));
  CMemFile file;
  CBvArchiveZlib writer;
  writer.SetChunkLimit(0);
  writer.Begin(&file);
  // The container holds the root's children. A "file" root's schema stays
  // with them: the root is kept around them as chunks of its own, which the
  // header chunks' filter passes over.
  const XMLTokenAttr* schema = nullptr;
  if (root.Get()->Name() == L"file")
    for (const XMLTokenAttr* a = root.Get()->FirstAttribute(); a && !schema; a = a->Next())
      if (a->Name() == L"schema") schema = a;
  if (schema) {
    // Opening and closing tag get chunks of their own, so all chunks read in order form one
    // document again. A "file" root with a schema and the children definition, icon and component
    // gives the ids 0, key, key, 0, 0, where key is kDefinitionChunkKey.
    writer.NewChunk(0);
    const std::string open = Utf16ToUtf8(L"<file schema=\"" + XmlEscape(schema->Value()) + L"\">");
    writer.Write(open.data(), open.size());
  }
  for (const XMLTokenNode* child = root.Get()->FirstChild(); child; child = child->NextSibling()) {
    // Text directly below the root is dropped; text inside the children is kept by ElementText.
    if (child->IsText()) continue;
    const bool header = child->Name() == L"definition" || child->Name() == L"icon";
    writer.NewChunk(header ? bvpkg::kDefinitionChunkKey : 0);
    const std::string text = ElementText(child);
    writer.Write(text.data(), text.size());
  }
  if (schema) {
    writer.NewChunk(0);
    writer.Write("</file>", 7);
  }
  if (writer.Finish() != 0) return Fail(error, "the definition archive cannot be written");
  archive = file.Detach();
  return true;
}

// Replaces whatever `contents` held. After a failure it may be partly filled and should not be
// used.
bool ReadPackageFolder(const std::string& folder, PackContents& contents, std::string* error) {
  const fs::path root(folder);
  if (!fs::is_directory(root)) return Fail(error, folder + " is not a folder");
  contents = PackContents{};
  if (!ReadWhole(root / "project.xml", contents.project, error)) return false;
  if (!ReadWhole(root / "device.xml", contents.device, error)) return false;

  std::string text;
  if (fs::exists(root / "options.txt") && !ReadText(root / "options.txt", text, error)) return false;
  // Comments are dropped by line before the cut at ";", so in "a:1;#b:2" the second piece is an
  // option, not a comment.
  for (const std::string& line : ListLines(text))
    for (std::string& pair : Pieces(line, ';')) contents.options.push_back(std::move(pair));

  std::map<std::string, std::vector<std::string>> names;
  if (fs::exists(root / "names.txt")) {
    std::string list;
    if (!ReadText(root / "names.txt", list, error)) return false;
    for (const std::string& line : ListLines(list)) {
      // The first "=" divides the line, so a name may hold "=" but a path may not.
      const size_t eq = line.find('=');
      if (eq == std::string::npos)
        return Fail(error, "names.txt: \"" + line + "\" is not of the form path = names");
      const std::string path = Trim(std::string_view(line).substr(0, eq));
      // When a path is given on two lines, the later line replaces the names of the earlier one.
      std::vector<std::string>& given = names[path];
      given = Pieces(std::string_view(line).substr(eq + 1), '|');
      if (given.empty()) return Fail(error, "names.txt gives " + path + " no name");
    }
  }
  if (!ReadSections(root, "components", false, names, contents.components, error) ||
      !ReadSections(root, "libraries", false, names, contents.libraries, error) ||
      !ReadSections(root, "resources", true, names, contents.resources, error))
    return false;
  if (!names.empty())
    return Fail(error, "names.txt names " + names.begin()->first + ", which the folder does not hold");
  // Only components are converted; "*.xml" files among libraries and resources keep their bytes.
  for (PackSection& section : contents.components) {
    if (!section.xml) continue;
    std::string archive;
    if (!KeyDefinitionArchive(section.bytes, archive, error)) {
      if (error) *error = "components/" + section.path + ": " + *error;
      return false;
    }
    section.bytes = std::move(archive);
  }
  return true;
}

bool WritePackage(const std::string& folder, const std::string& output, std::string* error) {
  PackContents contents;
  std::string payload;
  // Folder and payload are complete before anything is written, so bad input leaves the output
  // path untouched.
  if (!ReadPackageFolder(folder, contents, error) || !BuildPayload(contents, payload, error)) return false;
  const std::string file = WrapPayload(payload);
  if (file.empty()) return Fail(error, "the package key cannot be built");
  // The package is written beside its target and then renamed over it, so a failed write leaves an
  // earlier package in place. The block around the stream closes the file before the rename.
  const fs::path temp = output + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out.good()) return Fail(error, "cannot write " + temp.string());
  }
  std::error_code ec;
  fs::rename(temp, output, ec);
  if (ec) return Fail(error, "cannot write " + output + ": " + ec.message());
  return true;
}

}  // namespace bvpack
