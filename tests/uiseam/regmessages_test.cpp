#include "uiseam/regmessages.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Set by this unit's own static initialisation, after the header's.
const uint32_t kEarly = WM_QV_SHOW3DPANEL;

TEST(ProgramMessages, RegisteredOnceBeforeUse) {
  EXPECT_EQ(kEarly, WM_QV_SHOW3DPANEL);
  const uint32_t all[] = {WM_QV_COLOURCHANGED,    WM_QV_FOCUSEXPRESSION, WM_QV_CLOSECHILD,
                          WM_QV_SHOW3DPANEL,      WM_QV_SHOW2DPANEL,     WM_QV_PROPERTIESREBUILD,
                          WM_QV_PROPERTIESREDRAW, WM_QV_SCOPENOTIFY,     WM_QV_DRAGRELEASED,
                          WM_QV_DRAGPOINT,        WM_QV_DRAGBEGIN};
  std::set<uint32_t> distinct(std::begin(all), std::end(all));
  EXPECT_EQ(distinct.size(), std::size(all));
  for (uint32_t m : all) EXPECT_GE(m, bvsys::kFirstRegisteredMessage);
  // Another window registering the same name gets the same number.
  EXPECT_EQ(bvsys::RegisterWindowMessageW(L"QUORVANT8_0E4947CC-35AC-4487-BC6D-E86E65B7A304"),
            WM_QV_SCOPENOTIFY);
}

}  // namespace
