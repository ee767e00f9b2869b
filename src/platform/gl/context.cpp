/*
 * Opens OpenGL contexts through EGL without a window system. The first use of a device kind opens
 * its display and a root context, which later contexts of that kind share objects with. Pixel
 * formats are EGL configs translated into descriptors, and a context is created from a config's
 * EGL id. Once created, a context must be made current on a thread before GL calls there, and a
 * thread-local pointer records which one that is.
 */
#include "platform/gl/context.h"

#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string_view>

#include "platform/gl/glapi.h"

namespace bvgl {
namespace {

// Compares whole space-separated names, because a plain substring search would also accept a
// longer name that begins with the one sought. A null list, as a failed eglQueryString returns,
// holds nothing.
bool HasExtension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

template <typename Fn>
Fn Proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// One kind's display and root context, opened at the kind's first use and
// kept for the life of the process.
struct Device {
  EGLDisplay display = EGL_NO_DISPLAY;
  // Parent of the share group: contexts created against it see the same textures, buffers and
  // other shareable objects.
  EGLContext root = EGL_NO_CONTEXT;
  bool surfaceless = false;
  bool no_config = false;  // contexts may be made without a config
};

// Takes the first of up to 16 devices that announces itself as a software renderer. EGL_NO_DISPLAY
// means that there is none or that the client extensions are missing, and OpenDisplay then tries
// the surfaceless platform.
EGLDisplay SoftwareDeviceDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC get_display) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(client, "EGL_EXT_device_enumeration") || !HasExtension(client, "EGL_EXT_platform_device")) {
    return EGL_NO_DISPLAY;
  }
  auto query_devices = Proc<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
  auto query_string = Proc<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
  if (query_devices == nullptr || query_string == nullptr) return EGL_NO_DISPLAY;
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (!query_devices(16, devices, &count)) return EGL_NO_DISPLAY;
  for (EGLint i = 0; i < count; ++i) {
    if (HasExtension(query_string(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software")) {
      return get_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
  }
  return EGL_NO_DISPLAY;
}

EGLDisplay OpenDisplay(DeviceKind kind) {
  // Queried without a display, this gives the client extensions, which have to be known before a
  // display can be chosen.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_display = Proc<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (get_display == nullptr || !HasExtension(client, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
  EGLDisplay display = EGL_NO_DISPLAY;
  if (kind == DeviceKind::kSoftware) display = SoftwareDeviceDisplay(get_display);
  // The normal route for hardware and the fallback for software.
  if (display == EGL_NO_DISPLAY && HasExtension(client, "EGL_MESA_platform_surfaceless")) {
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  return display;
}

// A config of the display that renders desktop OpenGL, for the root.
EGLConfig AnyOpenGLConfig(EGLDisplay display) {
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

Device OpenDevice(DeviceKind kind) {
  Device device;
  EGLDisplay display = OpenDisplay(kind);
  if (display == EGL_NO_DISPLAY) return device;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return device;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  device.surfaceless = HasExtension(extensions, "EGL_KHR_surfaceless_context");
  device.no_config = HasExtension(extensions, "EGL_KHR_no_config_context") ||
                     HasExtension(extensions, "EGL_MESA_configless_context");
  // EGL creates contexts for the thread's bound API, which is OpenGL ES by default, so desktop
  // OpenGL must be bound before eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) return device;
  // A root without a config is not tied to one colour or depth layout, though the contexts sharing
  // with it are made from particular configs.
  EGLConfig config = device.no_config ? EGL_NO_CONFIG_KHR : AnyOpenGLConfig(display);
  if (!device.no_config && config == nullptr) return device;
  EGLContext root = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (root == EGL_NO_CONTEXT) return device;
  // Stored only once all steps have succeeded, so a display other than EGL_NO_DISPLAY implies a
  // usable root. Callers test the display alone.
  device.display = display;
  device.root = root;
  return device;
}

// Function-local statics give one thread-safe opening per kind, and leave a kind that is not asked
// for unopened. A failed opening is kept too and is not tried again.
const Device& DeviceOf(DeviceKind kind) {
  if (kind == DeviceKind::kSoftware) {
    static const Device software = OpenDevice(DeviceKind::kSoftware);
    return software;
  }
  static const Device hardware = OpenDevice(DeviceKind::kHardware);
  return hardware;
}

EGLConfig ConfigById(EGLDisplay display, int id) {
  // When EGL_CONFIG_ID is given, eglChooseConfig ignores other criteria, so the result is that
  // very config or none.
  const EGLint attributes[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

// A failed query reads as 0, which leaves the matching flag unset or the bit count at zero.
EGLint Attribute(EGLDisplay display, EGLConfig config, EGLint name) {
  EGLint value = 0;
  if (!eglGetConfigAttrib(display, config, name, &value)) return 0;
  return value;
}

// Descriptor fields are one byte wide, so values are clamped, not wrapped: 300 becomes 255 and -1
// becomes 0.
uint8_t Bits(EGLint value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

PIXELFORMATDESCRIPTOR Describe(EGLDisplay display, EGLConfig config) {
  PIXELFORMATDESCRIPTOR pfd;
  const EGLint surfaces = Attribute(display, config, EGL_SURFACE_TYPE);
  if (Attribute(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) pfd.dwFlags |= PFD_SUPPORT_OPENGL;
  // Frame targets need no surface of the config; where the display needs
  // one after all, a pbuffer is made.
  if ((surfaces & EGL_PBUFFER_BIT) || (surfaces & EGL_WINDOW_BIT)) pfd.dwFlags |= PFD_DRAW_TO_WINDOW;
  if (surfaces & EGL_WINDOW_BIT) pfd.dwFlags |= PFD_DOUBLEBUFFER;
  if (Attribute(display, config, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG) pfd.dwFlags |= PFD_GENERIC_FORMAT;
  pfd.iPixelType =
      Attribute(display, config, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
  pfd.cRedBits = Bits(Attribute(display, config, EGL_RED_SIZE));
  pfd.cGreenBits = Bits(Attribute(display, config, EGL_GREEN_SIZE));
  pfd.cBlueBits = Bits(Attribute(display, config, EGL_BLUE_SIZE));
  pfd.cBlueShift = 0;
  pfd.cGreenShift = pfd.cBlueBits;
  // Blue sits lowest, then green, then red: with 8 bits each the shifts are 0, 8 and 16, and the
  // colour depth is 24 without alpha.
  pfd.cRedShift = Bits(pfd.cBlueBits + pfd.cGreenBits);
  pfd.cColorBits = Bits(pfd.cRedBits + pfd.cGreenBits + pfd.cBlueBits);
  pfd.cAlphaBits = Bits(Attribute(display, config, EGL_ALPHA_SIZE));
  pfd.cDepthBits = Bits(Attribute(display, config, EGL_DEPTH_SIZE));
  pfd.cStencilBits = Bits(Attribute(display, config, EGL_STENCIL_SIZE));
  return pfd;
}

// This thread's record of its current context, written by MakeCurrent and ReleaseCurrent. A
// context made current by calling EGL directly would not show here.
thread_local GlContext* t_current = nullptr;

}  // namespace

std::vector<PixelFormat> DescribePixelFormats(DeviceKind kind) {
  std::vector<PixelFormat> formats;
  const Device& device = DeviceOf(kind);
  if (device.display == EGL_NO_DISPLAY) return formats;
  EGLint count = 0;
  // With a null array EGL only reports how many configs there are, and the second call fills the
  // vector.
  if (!eglGetConfigs(device.display, nullptr, 0, &count) || count <= 0) return formats;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  if (!eglGetConfigs(device.display, configs.data(), count, &count)) return formats;
  // The second call may write fewer configs than were counted, so the unused tail is dropped.
  configs.resize(static_cast<size_t>(count));
  formats.reserve(configs.size());
  for (EGLConfig config : configs) {
    // The id stored beside the description is the value that Create looks a config up by.
    formats.push_back({Attribute(device.display, config, EGL_CONFIG_ID), Describe(device.display, config)});
  }
  return formats;
}

std::unique_ptr<GlContext> GlContext::Create(DeviceKind kind, int index) {
  const Device& device = DeviceOf(kind);
  if (device.display == EGL_NO_DISPLAY) return nullptr;
  EGLConfig config = ConfigById(device.display, index);
  if (config == nullptr) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API)) return nullptr;
  // No attributes: no profile mask and version 1.0 give a compatibility
  // context of the highest version the driver has.
  EGLContext context = eglCreateContext(device.display, config, device.root, nullptr);
  if (context == EGL_NO_CONTEXT) return nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  // Without surfaceless support a context needs a surface to become current. A 1 x 1 pbuffer
  // serves, as drawing goes to frame targets instead.
  if (!device.surfaceless) {
    const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(device.display, config, attributes);
    if (surface == EGL_NO_SURFACE) {
      // No GlContext owns the new context yet, so its destructor cannot clean up here.
      eglDestroyContext(device.display, context);
      return nullptr;
    }
  }
  std::unique_ptr<GlContext> result(new GlContext);
  result->kind_ = kind;
  result->display_ = device.display;
  result->context_ = context;
  result->surface_ = surface;
  return result;
}

GlContext::~GlContext() {
  // Releasing first keeps t_current from pointing at a destroyed object, and lets EGL free the
  // context at once instead of deferring it.
  if (t_current == this) ReleaseCurrent();
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // A context still current on another thread goes when that thread lets
  // go of it.
  eglDestroyContext(display_, context_);
}

bool GlContext::MakeCurrent() {
  // The bound API belongs to the thread: each thread that takes a turn binds it.
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) return false;
  // Set only after EGL has accepted the switch; on failure the record stays as it was.
  t_current = this;
  return true;
}

void GlContext::ReleaseCurrent() {
  // The display comes from the thread's own EGL state, not from a member, so whichever context is
  // current here gets released. With none current, EGL is left alone and only the pointer is
  // cleared.
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY && eglBindAPI(EGL_OPENGL_API)) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  t_current = nullptr;
}

GlContext* GlContext::Current() { return t_current; }

// Without a current context this is 0, the name OpenGL gives its default framebuffer.
GLuint WindowFramebuffer() { return t_current != nullptr ? t_current->window_framebuffer() : 0; }

}  // namespace bvgl
