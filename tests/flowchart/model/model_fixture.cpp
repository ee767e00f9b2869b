/*
 * Registers the icon doubles under "flowline", each by the class name its GetArchiveClass returns.
 */
#include "model_fixture.h"

namespace flowtest {

BV_IMPLEMENT_ARCHIVE_CLASS(TestCalc, "flowline", "t_calc");
BV_IMPLEMENT_ARCHIVE_CLASS(TestDelay, "flowline", "t_delay");
BV_IMPLEMENT_ARCHIVE_CLASS(TestDecision, "flowline", "t_decision");
BV_IMPLEMENT_ARCHIVE_CLASS(TestLabel, "flowline", "t_label");

}  // namespace flowtest
