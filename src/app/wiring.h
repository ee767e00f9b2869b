// The composition root of belvor-scada: the one place that installs every
// implementation the program has into the hooks and service records that the
// layers declare, and the start-up check that none of them is missing.
//
// The layers below reach what they cannot include through narrow interfaces
// (bve::ComponentTree and bve::ComponentView for the components,
// bvflow::ProjectDocument for the open document, bvflow::IconEditors for the
// interface's editors, and a few more) and through hooks that answer "none"
// while empty. Nothing below src/app/ installs them for the program (a loaded
// package alone installs itself, while it is open, as the source of its
// libraries and its device description); tests install doubles for their
// own length (tests/support/scoped_install.h). wiring.cpp lists what the
// program installs, and what the layers still to come will install there.
#pragma once

#include <string>
#include <vector>

namespace bvapp {

// One hook the program fills: its name as the code spells it, and how the
// root fills it, empties it and tells whether it is filled.
struct Hook {
  const char* name;
  void (*install)();
  void (*remove)();
  bool (*isSet)();
};

// Every hook the program fills at start-up, in the order it fills them.
const std::vector<Hook>& ProgramHooks();

// Fills every hook of ProgramHooks(). Safe to call again.
void InstallProgramServices();

// The names of the hooks of ProgramHooks() that are empty, in their order;
// empty when the program is wired completely.
std::vector<std::string> MissingHooks();

}  // namespace bvapp
