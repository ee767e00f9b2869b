// The program's GL names must be exactly the system headers' own: with both
// headers in one file, any name written differently is a redefinition, which
// this file's build treats as an error (tests/platform/layer.cmake).
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl/gldefs.h"
