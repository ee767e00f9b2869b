/*
 * Creates the hidden window, 64 by 64, with each view window.
 */
#include "components/graphics/gfxwnd.h"

CGfxWnd::CGfxWnd() { hidden_.Create(kHiddenSize, kHiddenSize); }
