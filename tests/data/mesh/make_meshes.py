#!/usr/bin/env python3
"""Writes the mesh fixtures of this folder (run it here: python3 make_meshes.py).

Each file is a plain XML archive: <root><model ...>...</model></root>.
"""

import zlib

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-"


def six_bit(data: bytes) -> str:
    """The archive's six-bit text of bytes: most significant bits first."""
    out, acc, bits = [], 0, 0
    for b in data:
        acc = (acc << 8) | b
        bits += 8
        while bits >= 6:
            bits -= 6
            out.append(ALPHABET[(acc >> bits) & 63])
    if bits:
        out.append(ALPHABET[(acc << (6 - bits)) & 63])
    return "".join(out)


def raw_deflate(data: bytes) -> bytes:
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def rgba(*pixels):
    return bytes(v for p in pixels for v in p)


def write(name, body, guid=None):
    head = f"<model guid='{guid}'>" if guid else "<model>"
    with open(name, "w") as f:
        f.write(f"<root>\n{head}\n{body}</model>\n</root>\n")


def vx(x, y, z):
    return f"<vx x='{x}' y='{y}' z='{z}'/>\n"


# A cube of side 2 about the origin, each face one colour (c0).
cube = "".join(vx(x, y, z) for z in (-1, 1) for y in (-1, 1) for x in (-1, 1))
normals = [(0, 0, 1), (0, 0, -1), (0, 1, 0), (0, -1, 0), (1, 0, 0), (-1, 0, 0)]
cube += "".join(f"<vn x='{x}' y='{y}' z='{z}'/>\n" for x, y, z in normals)
faces = [(5, 6, 8, 7), (1, 3, 4, 2), (3, 7, 8, 4), (1, 2, 6, 5), (2, 4, 8, 6), (1, 5, 7, 3)]
colours = [0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00]
for i, (f, c) in enumerate(zip(faces, colours)):
    corners = " ".join(f"v{j}='{v}'" for j, v in enumerate(f))
    cube += f"<f double='0' {corners} n0='{i + 1}' c0='{c}'/>\n"
write("cube.mesh", cube, "cube-1")

# A square in the plane z = 0, double-sided, textured with a 4 x 4 image of
# four quadrants: its first two rows (texture coordinate v from 0, the
# square's lower half) red and green, its last two blue and white.
red, green, blue, white = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)
rows = [[red, red, green, green], [red, red, green, green], [blue, blue, white, white], [blue, blue, white, white]]
image = rgba(*[p for row in rows for p in row])
quad = "".join(vx(x, y, 0) for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1)))
quad += "<vn x='0' y='0' z='1'/>\n"
quad += "".join(f"<uv u='{u}' v='{v}'/>\n" for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)))
quad += "<f double='1' v0='1' v1='2' v2='3' v3='4' n0='1' img='1' t0='1' t1='2' t2='3' t3='4'/>\n"
quad += f"<img x='4' y='4' bpp='32' pix='{six_bit(image)}'/>\n"
write("quad.mesh", quad, "quad-1")

# Kinds interleaved, with an element of another name and text between.
big = bytes((i * 7) & 0xFF for i in range(13 * 12 * 4))
inter = vx(1, 0, 0)
inter += "<f double='0' v0='1' v1='2' v2='3'/>\n"
inter += vx(0, 2, 0)
inter += "<note text='ignored'/>\nsome text\n"
inter += "<uv u='0.5' v='0.25'/>\n"
inter += vx(0, 0, 3)
inter += "<f double='1' v0='3' v1='2' v2='1' c0='255' c2='65280'/>\n"
inter += f"<img x='13' y='12' bpp='32' zip='1' pix='{six_bit(raw_deflate(big))}'/>\n"
inter += "<vn x='0' y='0' z='2'/>\n"
write("interleaved.mesh", inter)

# A model with one sub-model and the object record that names it.
sub = vx(0, 0, 0)
sub += "<sub guid='inner-1'>\n" + vx(1, 1, 1) + vx(2, 2, 2) + vx(3, 3, 3)
sub += "<f double='0' v0='1' v1='2' v2='3'/>\n</sub>\n"
sub += "<ob type='201' o='1' s='2' q='3' c='4' img='0' sub='0'/>\n"
sub += "<ob type='5' o='0' s='0' q='0' c='4294967295' img='0'/>\n"
write("sub.mesh", sub, "outer-1")

# Hostile: numbers beyond their arrays. Kept: faces 0, 5, 6; objects 0, 2.
beyond = vx(0, 0, 0) + vx(1, 0, 0) + vx(0, 1, 0)
beyond += "<vn x='0' y='0' z='1'/>\n<uv u='0' v='0'/>\n<uv u='1' v='1'/>\n"
beyond += "<f double='0' v0='1' v1='2' v2='3' n0='1'/>\n"                          # kept
beyond += "<f double='0' v0='1' v1='2' v2='4'/>\n"                                  # vertex 4
beyond += "<f double='0' v0='1' v1='2' v2='3' n0='1' n1='2'/>\n"                    # normal 2
beyond += "<f double='0' v0='1' v1='2' v2='3' img='1' t0='1' t1='2' t2='3'/>\n"     # uv 3
beyond += "<f double='0' v0='1' v1='2' v2='3' img='2' t0='1' t1='2' t2='1'/>\n"     # image 2
beyond += "<f double='0' v0='1' v1='2' v2='3' img='9' t0='1'/>\n"                   # untextured: kept
beyond += "<f double='0' v0='0' v1='0' v2='3'/>\n"                                  # zero entries: kept
beyond += "<f double='0' v0='4294967295' v1='1' v2='2'/>\n"                         # far beyond
beyond += "<sub>" + vx(5, 5, 5) + "</sub>\n"
beyond += "<ob type='201' o='0' s='0' q='0' c='0' img='0' sub='0'/>\n"             # kept
beyond += "<ob type='201' o='0' s='0' q='0' c='0' img='0' sub='1'/>\n"             # sub 1
beyond += "<ob type='3' o='0' s='0' q='0' c='0' img='0'/>\n"                       # kept
beyond += f"<img x='1' y='1' bpp='32' pix='{six_bit(rgba(red))}'/>\n"
write("beyond.mesh", beyond, "beyond-1")

# Hostile images (sides beyond 8192, short and empty compressed data, other
# depths, short raw data), then whole ones: raw, compressed, compressed with
# more data than the image takes, and one with a side of 0.
images = "<img x='100000' y='1' bpp='32' pix='AAAA'/>\n"
images += "<img x='8193' y='8193' bpp='32' zip='1' pix=''/>\n"
images += "<img x='4294967295' y='4294967295' bpp='32' pix=''/>\n"
images += f"<img x='2' y='2' bpp='32' zip='1' pix='{six_bit(raw_deflate(bytes(range(1, 11))))}'/>\n"
images += "<img x='2' y='2' bpp='32' zip='1' pix=''/>\n"
images += "<img x='2' y='1' bpp='24' pix='////'/>\n"
images += f"<img x='2' y='1' bpp='32' pix='{six_bit(bytes([9, 8, 7]))}'/>\n"
images += f"<img x='2' y='1' bpp='32' zip='1' pix='{six_bit(b'not deflate at all')}'/>\n"
images += f"<img x='2' y='1' bpp='32' pix='{six_bit(bytes(range(1, 9)))}'/>\n"
images += f"<img x='2' y='2' bpp='32' zip='1' pix='{six_bit(raw_deflate(bytes(range(1, 17))))}'/>\n"
images += f"<img x='2' y='1' bpp='32' zip='1' pix='{six_bit(raw_deflate(bytes(range(1, 21))))}'/>\n"
images += "<img x='0' y='5' bpp='32' pix=''/>\n"
write("images.mesh", images, "images-1")

# Sub-models nested 40 deep, each with one vertex.
deep = ""
for level in range(40):
    deep += f"<sub guid='level-{level + 1}'>" + vx(level, 0, 0)
deep += "</sub>" * 40 + "\n"
write("deep.mesh", vx(-1, 0, 0) + deep, "deep-1")
