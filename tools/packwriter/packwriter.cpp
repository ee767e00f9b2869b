#include "packwriter/packwriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive/checksum.h"
#include "archive/container.h"
#include "project/package/packageformat.h"
#include "project/package/packagekey.h"

namespace bvpack {

namespace fs = std::filesystem;

namespace {

void PutBE32(std::string& out, size_t at, uint32_t v) {
  bvpkg::StoreBE32(reinterpret_cast<uint8_t*>(out.data() + at), v);
}

uint32_t Crc(std::string_view bytes) { return BvCrc32(0, bytes.data(), bytes.size()); }

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool ReadWhole(const fs::path& path, std::string& bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read " + path.string());
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? true : Fail(error, "cannot read " + path.string());
}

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
  std::erase_if(lines, [](const std::string& line) { return line[0] == '#'; });
  return lines;
}

// The files of a folder (and of its subfolders when `deep`), by path.
std::vector<fs::path> FilesOf(const fs::path& folder, bool deep) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  if (deep) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
  } else {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadSections(const fs::path& root, const char* kind, bool deep,
                  const std::map<std::string, std::vector<std::string>>& names, std::vector<PackSection>& out,
                  std::string* error) {
  const fs::path folder = root / kind;
  for (const fs::path& file : FilesOf(folder, deep)) {
    PackSection section;
    if (!ReadWhole(file, section.bytes, error)) return false;
    const std::string relative = fs::relative(file, folder).generic_string();
    if (auto it = names.find(std::string(kind) + "/" + relative); it != names.end()) {
      section.names = it->second;
    } else {
      std::string name = relative;
      std::replace(name.begin(), name.end(), '/', '\\');
      section.names.push_back(name);
    }
    out.push_back(std::move(section));
  }
  return true;
}

bool IsSectionKey(std::string_view key) {
  for (std::string_view prefix : {"compdll", "comp", "res"}) {
    if (key.substr(0, prefix.size()) == prefix && key.size() > prefix.size() && key[prefix.size()] >= '0' &&
        key[prefix.size()] <= '9')
      return true;
  }
  return false;
}

}  // namespace

bool MakeOptionText(const PackContents& contents, std::string& text, std::string* error) {
  text.clear();
  auto append = [&](const std::string& pair) {
    if (!text.empty()) text += ';';
    text += pair;
  };
  for (const std::string& pair : contents.options) {
    if (pair.find_first_of(std::string_view(";\0", 2)) != std::string::npos)
      return Fail(error, "the option \"" + pair + "\" holds \";\" or a zero byte");
    const size_t colon = pair.find(':');
    if (colon == 0 || (colon != std::string::npos && pair.find(':', colon + 1) != std::string::npos))
      return Fail(error, "the option \"" + pair + "\" is not of the form key:value");
    if (IsSectionKey(std::string_view(pair).substr(0, colon)))
      return Fail(error, "the option \"" + pair + "\" names a section; the writer sets those keys itself");
    append(pair);
  }
  const std::pair<const char*, const std::vector<PackSection>*> kinds[] = {
      {"comp", &contents.components}, {"compdll", &contents.libraries}, {"res", &contents.resources}};
  for (const auto& [prefix, sections] : kinds) {
    for (size_t i = 0; i < sections->size(); ++i) {
      const std::vector<std::string>& names = (*sections)[i].names;
      if (names.empty()) continue;  // a section without names answers to none
      std::string value;
      for (const std::string& name : names) {
        if (name.empty() || name.find_first_of(std::string_view("|;?\0", 4)) != std::string::npos)
          return Fail(error, "the section name \"" + name +
                                 "\" is empty or holds \"|\", \";\", \"?\" or a zero byte");
        if (!value.empty()) value += '|';
        for (char c : name) value += c == ':' ? '?' : c;
      }
      append(std::string(prefix) + std::to_string(i + 1) + ":" + value);
    }
  }
  return true;
}

std::string BuildPayload(std::string_view project, std::string_view device, std::string_view options,
                         const std::vector<std::string>& entries) {
  const size_t directoryEnd = bvpkg::kEntryTableAt + entries.size() * bvpkg::kEntrySize;
  std::string payload(directoryEnd, '\0');
  auto addSection = [&](std::string_view data, size_t slot) {
    const uint32_t crc = Crc(data);
    PutBE32(payload, slot, crc);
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
  PutBE32(
      payload, bvpkg::kDirectoryCrcAt,
      Crc(std::string_view(payload).substr(bvpkg::kDirectoryEndAt, directoryEnd - bvpkg::kDirectoryEndAt)));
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
  if (payload.size() > UINT32_MAX) return Fail(error, "the package would exceed 4 GB");
  return true;
}

std::string WrapPayload(std::string_view payload) {
  uint8_t key[bvpkg::kPackageKeySize];
  if (!bvpkg::BuildPackageKey(key)) return {};
  std::string file = WriteBvContainer(payload, key);
  bvpkg::WipeKey(key, sizeof key);
  return file;
}

bool ReadPackageFolder(const std::string& folder, PackContents& contents, std::string* error) {
  const fs::path root(folder);
  if (!fs::is_directory(root)) return Fail(error, folder + " is not a folder");
  contents = PackContents{};
  if (!ReadWhole(root / "project.xml", contents.project, error)) return false;
  if (!ReadWhole(root / "device.xml", contents.device, error)) return false;

  std::string text;
  if (fs::exists(root / "options.txt") && !ReadWhole(root / "options.txt", text, error)) return false;
  for (const std::string& line : ListLines(text))
    for (std::string& pair : Pieces(line, ';')) contents.options.push_back(std::move(pair));

  std::map<std::string, std::vector<std::string>> names;
  if (fs::exists(root / "names.txt")) {
    std::string list;
    if (!ReadWhole(root / "names.txt", list, error)) return false;
    for (const std::string& line : ListLines(list)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos)
        return Fail(error, "names.txt: \"" + line + "\" is not of the form path = names");
      names[Trim(std::string_view(line).substr(0, eq))] = Pieces(std::string_view(line).substr(eq + 1), '|');
    }
  }
  return ReadSections(root, "components", false, names, contents.components, error) &&
         ReadSections(root, "libraries", false, names, contents.libraries, error) &&
         ReadSections(root, "resources", true, names, contents.resources, error);
}

bool WritePackage(const std::string& folder, const std::string& output, std::string* error) {
  PackContents contents;
  std::string payload;
  if (!ReadPackageFolder(folder, contents, error) || !BuildPayload(contents, payload, error)) return false;
  const std::string file = WrapPayload(payload);
  if (file.empty()) return Fail(error, "the package key cannot be built");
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
