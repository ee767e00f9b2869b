/*
 * Defines the option set with static storage, alive until the program exits.
 */
#include "settings/options/appoptions.h"

AppOptions theAppOptions;
