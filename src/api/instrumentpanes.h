// What System.ShowHandle asks of the instruments (the data recorder and the
// consoles, which live in the layers above): whether a handle names one of
// their objects, and which main-window pane shows it. The null form knows
// no instrument; the program installs the instruments' own.
#pragma once

#include <cstdint>

namespace bvapi {

// The main-window commands that bring a pane forward.
inline constexpr uint32_t kShowLayer1Panel = 7013;
inline constexpr uint32_t kShowLayer0Panel = 7014;
inline constexpr uint32_t kShowConsolePane = 7017;
inline constexpr uint32_t kShowRecorderPane = 7018;

class InstrumentPanes {
 public:
  virtual ~InstrumentPanes() = default;
  // For a handle of a data recorder group or stream (its own or its
  // wrapper's): kShowRecorderPane. For a console's: when the main window
  // has its console pane, selects the console's tab there and answers
  // kShowConsolePane; 0 without the pane. 0 for any other handle.
  virtual uint32_t ShowInstrument(uint32_t /*handle*/) { return 0; }
};

// The installed instruments, else the null form. The installed object must
// outlive its installation; null puts the null form back.
InstrumentPanes& CurrentInstrumentPanes();
InstrumentPanes* SetInstrumentPanes(InstrumentPanes* panes);

}  // namespace bvapi
