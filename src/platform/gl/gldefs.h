// The OpenGL types and enumerant values that the program passes to OpenGL.
// Code above the platform layer includes this header instead of the system's
// GL headers: it declares no GL function, so every call goes through the
// dispatch table of platform/gl/glapi.h.
//
// Each name is written exactly as the system's GL headers write it (the same
// type and the same tokens), so a file may include both without a clash.
#pragma once

typedef unsigned int GLenum;
typedef unsigned char GLboolean;
// Holds masks joined with OR, unlike GLenum, which holds one value.
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
// Signed, so a subtraction that goes below zero stays negative and GL rejects it with
// GL_INVALID_VALUE instead of taking it for a huge size.
typedef int GLsizei;
typedef float GLfloat;
// An ordinary float to the compiler; it is GL that clamps the value to the range 0 to 1.
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef char GLchar;

// Booleans and errors
#define GL_FALSE 0
#define GL_TRUE 1
// Zero, so a glGetError result can be tested as a boolean. GL keeps an error until it is fetched,
// so one found now may come from a much earlier call.
#define GL_NO_ERROR 0
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505
#define GL_INVALID_FRAMEBUFFER_OPERATION 0x0506

// Primitive modes
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
// Each vertex after the second adds a triangle: 6 vertices make 4 triangles here but only 2 with
// GL_TRIANGLES.
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
// Vertices are taken in pairs, so 6 of them make 2 quads; GL_QUADS needs 8 for the same number.
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009

// Data types
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
#define GL_DOUBLE 0x140A
// Packs a pixel into one 32-bit integer with the first component in the lowest byte. With GL_BGRA
// on a little-endian machine, that is the same memory order as GL_UNSIGNED_BYTE: blue, green, red,
// alpha.
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367

// Strings
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_EXTENSIONS 0x1F03

// Buffer masks
#define GL_COLOR_BUFFER_BIT 0x00004000
// The buffer masks are separate bits, so one clear can cover several buffers: colour, depth and
// stencil together are 0x4000 | 0x0100 | 0x0400 = 0x4500.
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_STENCIL_BUFFER_BIT 0x00000400

// Queries
#define GL_CURRENT_COLOR 0x0B00
// The query writes four integers (x, y, width, height), so the array passed must hold them all.
#define GL_VIEWPORT 0x0BA2
#define GL_DEPTH_RANGE 0x0B70
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_MAX_VIEWPORT_DIMS 0x0D3A
#define GL_TEXTURE_BINDING_2D 0x8069
// After frame buffer 0 is bound through the loaded table, this query gives the name of the
// window's frame buffer object, not 0, when the context has one.
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#define GL_MAX_SAMPLES 0x8D57
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#define GL_SAMPLE_BUFFERS 0x80A8
#define GL_SAMPLES 0x80A9

// Capabilities
#define GL_CULL_FACE 0x0B44
#define GL_DEPTH_TEST 0x0B71
#define GL_LIGHTING 0x0B50
#define GL_LIGHT0 0x4000
// Light names are consecutive, so light i is GL_LIGHT0 + i: light 3 is 0x4003.
#define GL_LIGHT1 0x4001
#define GL_LIGHT2 0x4002
#define GL_LIGHT3 0x4003
#define GL_LIGHT4 0x4004
#define GL_LIGHT5 0x4005
#define GL_LIGHT6 0x4006
#define GL_LIGHT7 0x4007
#define GL_FOG 0x0B60
#define GL_BLEND 0x0BE2
#define GL_ALPHA_TEST 0x0BC0
#define GL_STENCIL_TEST 0x0B90
#define GL_SCISSOR_TEST 0x0C11
#define GL_DITHER 0x0BD0
// Rescales normals to unit length after the modelview transform; without it, a scaled model is lit
// too brightly or too darkly.
#define GL_NORMALIZE 0x0BA1
#define GL_RESCALE_NORMAL 0x803A
// While enabled, the current colour overwrites the material properties chosen with
// glColorMaterial.
#define GL_COLOR_MATERIAL 0x0B57
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_POLYGON_OFFSET_LINE 0x2A02
#define GL_POLYGON_OFFSET_POINT 0x2A01
#define GL_LINE_STIPPLE 0x0B24
#define GL_LINE_SMOOTH 0x0B20
#define GL_POINT_SMOOTH 0x0B10
#define GL_POLYGON_SMOOTH 0x0B41
#define GL_MULTISAMPLE 0x809D
#define GL_SAMPLE_ALPHA_TO_COVERAGE 0x809E
#define GL_COLOR_LOGIC_OP 0x0BF2
#define GL_AUTO_NORMAL 0x0D80
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61
#define GL_TEXTURE_GEN_R 0x0C62
#define GL_TEXTURE_GEN_Q 0x0C63
#define GL_TEXTURE_2D 0x0DE1

// Client arrays
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_TEXTURE_COORD_ARRAY 0x8078

// Faces, polygon modes and shading
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
// A value of its own, not the OR of the two faces: 0x0404 | 0x0405 is 0x0405, which is GL_BACK.
#define GL_FRONT_AND_BACK 0x0408
#define GL_CW 0x0900
#define GL_CCW 0x0901
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
#define GL_SMOOTH 0x1D01
#define GL_FLAT 0x1D00

// Matrix modes
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
// Here it selects the texture matrix stack; it is not the GL_TEXTURE_2D capability.
#define GL_TEXTURE 0x1702

// Comparison functions
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
// The low three bits stand for less (1), equal (2) and greater (4), so less-or-equal is 1 | 2 = 3
// and GL_ALWAYS is 7.
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207

// Blend factors
#define GL_ZERO 0
// Shares its value with GL_TRUE and GL_LINES; the enumerants are unique only within the parameter
// they are meant for.
#define GL_ONE 1
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
#define GL_SRC_ALPHA_SATURATE 0x0308

// Stencil operations
#define GL_KEEP 0x1E00
// Also a texture environment mode, where the texture's colour takes the place of the fragment's.
#define GL_REPLACE 0x1E01
// Stops at the largest value instead of wrapping: in an 8-bit stencil buffer, 255 stays 255.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03
// Serves as a stencil operation and also as a logic operation, whose range of values it lies in.
#define GL_INVERT 0x150A

// Logic operations
#define GL_CLEAR 0x1500
#define GL_AND 0x1501
#define GL_COPY 0x1503
#define GL_NOOP 0x1505
#define GL_XOR 0x1506
#define GL_OR 0x1507
#define GL_SET 0x150F

// Lights and materials
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
// Transformed by the modelview matrix in force when it is set, so the order of the two calls
// matters. A fourth component of 0 makes the light directional.
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
// In degrees from the axis, 0 to 90, or the special value 180 for a light that shines all round.
#define GL_SPOT_CUTOFF 0x1206
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
#define GL_QUADRATIC_ATTENUATION 0x1209
#define GL_EMISSION 0x1600
// Accepted from 0 to 128; a value outside that range is an error and leaves the old one in place.
#define GL_SHININESS 0x1601
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#define GL_LIGHT_MODEL_LOCAL_VIEWER 0x0B51
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
// Adds the specular part after texturing, so highlights are not darkened by the texture.
#define GL_SEPARATE_SPECULAR_COLOR 0x81FA

// Fog
#define GL_FOG_DENSITY 0x0B62
// The start and end distances count only in GL_LINEAR mode; the density counts only in the two
// exponential modes.
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
#define GL_FOG_HINT 0x0C54
#define GL_EXP 0x0800
#define GL_EXP2 0x0801
// Both a fog mode and a texture filter.
#define GL_LINEAR 0x2601

// Hints
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_LINE_SMOOTH_HINT 0x0C52
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102

// Pixel storage
#define GL_PACK_ALIGNMENT 0x0D05
// Rows are taken to start at multiples of this, 4 by default: an RGB row 3 pixels wide has 9 bytes
// but occupies 12, so tightly packed data needs the value 1.
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_UNPACK_ROW_LENGTH 0x0CF2

// Pixel formats
#define GL_ALPHA 0x1906
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_BGR 0x80E0
// The order in which frames are read back, matching the blue, green, red, alpha bytes of the
// image.
#define GL_BGRA 0x80E1
#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A
#define GL_INTENSITY 0x8049
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RGB8 0x8051
#define GL_RGBA4 0x8056
// Names the storage wanted, with 8 bits a channel, whereas GL_RGBA as an internal format leaves
// the depth to the driver.
#define GL_RGBA8 0x8058
#define GL_ALPHA8 0x803C
#define GL_LUMINANCE8 0x8040
#define GL_INTENSITY8 0x804B
#define GL_DEPTH24_STENCIL8 0x88F0
#define GL_STENCIL_INDEX8 0x8D48

// Texture environment
#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
#define GL_ADD 0x0104
#define GL_COMBINE 0x8570

// Texture parameters
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_TEXTURE_BORDER_COLOR 0x1004
#define GL_TEXTURE_WIDTH 0x1000
#define GL_TEXTURE_HEIGHT 0x1001
#define GL_NEAREST 0x2600
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
// The mipmap filters are for minifying only, and the texture needs its full chain of levels: a 64
// x 64 texture has 7, from 64 down to 1.
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_REPEAT 0x2901
#define GL_CLAMP 0x2900
// Keeps sampling within the edge texels, whereas GL_CLAMP can blend in the border colour under
// linear filtering and show a seam.
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_CLAMP_TO_BORDER 0x812D
#define GL_MIRRORED_REPEAT 0x8370

// Texture coordinate generation
#define GL_S 0x2000
#define GL_T 0x2001
#define GL_R 0x2002
#define GL_Q 0x2003
#define GL_TEXTURE_GEN_MODE 0x2500
#define GL_OBJECT_PLANE 0x2501
#define GL_EYE_PLANE 0x2502
#define GL_OBJECT_LINEAR 0x2401
#define GL_EYE_LINEAR 0x2400
// Valid for the S and T coordinates only.
#define GL_SPHERE_MAP 0x2402

// Texture units
#define GL_TEXTURE0 0x84C0
// Units are consecutive: unit i is GL_TEXTURE0 + i.
#define GL_TEXTURE1 0x84C1
#define GL_TEXTURE2 0x84C2
#define GL_TEXTURE3 0x84C3

// Frame buffers
#define GL_FRAMEBUFFER 0x8D40
// Binding to GL_FRAMEBUFFER sets both the read and the draw binding; these two names set one each,
// as a blit between frame buffers needs.
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_RENDERBUFFER 0x8D41
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_DEPTH_ATTACHMENT 0x8D00
#define GL_STENCIL_ATTACHMENT 0x8D20
// Attaches one packed renderbuffer, such as GL_DEPTH24_STENCIL8, as both depth and stencil.
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#define GL_FRAMEBUFFER_UNSUPPORTED 0x8CDD
