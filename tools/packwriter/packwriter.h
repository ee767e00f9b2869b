// The package writer: makes project packages (".bscada") for tests and
// examples. It is a tool of the build, not a feature of the program.
//
// Input folder:
//   project.xml     the project data (the project archive, element "document")
//   device.xml      the device description
//   options.txt     the option list: one "key:value" pair per line (or several
//                   joined by ";"); blank lines and lines starting with "#" are
//                   skipped; it must give "version"
//   components/     one component definition per file; a "*.xml" file is
//                   the definition's XML text (its top element holding
//                   "definition", "icon" and "component") and is packed as
//                   the program reads definitions: a keyed container archive
//                   (KeyDefinitionArchive); other files are packed as they are
//   libraries/      one component library (a shared object) per file
//   resources/      one resource per file, in subfolders as well
//   names.txt       optional: lines "<folder>/<path> = name|name" giving a
//                   section the names it answers to in place of its default;
//                   every line names a file of the folder and gives it at least
//                   one name
// Files are taken in the byte order of their paths below their folder, with
// "/" between folders ("img-2.png", "img.png", "img/x.png"). A component or
// library is named by its file name, a resource by its path below resources/
// with "\" between folders. The writer adds the keys "comp<n>", "compdll<n>"
// and "res<n>" for the sections to the option list; options.txt must not give
// them itself, nor any key the loader would take for one ("comp 1").
// options.txt, names.txt and file names are read as the loader reads option
// lists (UTF-8, or Windows-1252 where they are not UTF-8) and written as
// UTF-8. The writer refuses what the loader would refuse or misread: a
// missing "version", a section without a name, more than a package holds
// (project/package/packageformat.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bvpack {

struct PackSection {
  std::vector<std::string> names;  // UTF-8; ":" is allowed, "|", ";", "?" are not
  std::string bytes;
  std::string path;  // below its folder, "/" separated (UTF-8)
  bool xml = false;  // a "*.xml" file
};

struct PackContents {
  std::string project;
  std::string device;
  std::vector<std::string> options;  // "key:value" pairs, in order
  std::vector<PackSection> components;
  std::vector<PackSection> libraries;
  std::vector<PackSection> resources;
};

// The option-list text: the pairs of `contents.options`, then a key for each
// section. False (with a message) for a pair or name that the list cannot
// carry, options without "version", a section without a name, and more than
// a package holds.
bool MakeOptionText(const PackContents& contents, std::string& text, std::string* error);

// The payload from its parts as they stand: the option-list text exactly as
// given, and the entry table's sections in order.
std::string BuildPayload(std::string_view project, std::string_view device, std::string_view options,
                         const std::vector<std::string>& entries);
// The payload of a package.
bool BuildPayload(const PackContents& contents, std::string& payload, std::string* error);

// The package file's bytes: the payload in the archive container, enciphered
// under the package key.
std::string WrapPayload(std::string_view payload);

// A component definition's XML text as a compressed container archive: each
// child element of the document's top element, in order, written as XML
// text, the header ("definition" and "icon") in chunks of id
// bvpkg::kDefinitionChunkKey and the rest in chunks of id 0, so that a
// reader of headers alone inflates only the header. False (with a message)
// when the text is not an XML document.
bool KeyDefinitionArchive(std::string_view xml, std::string& archive, std::string* error);

// Reads an input folder (see above).
bool ReadPackageFolder(const std::string& folder, PackContents& contents, std::string* error);
// Folder in, package file out.
bool WritePackage(const std::string& folder, const std::string& output, std::string* error);

}  // namespace bvpack
