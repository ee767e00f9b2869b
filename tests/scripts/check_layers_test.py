#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: each deliberately bad file
is refused with its line, and a tree that keeps the rules passes.

Usage: tests/scripts/check_layers_test.py (run by CTest as check_layers)."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

ARCHITECTURE = textwrap.dedent("""\
    # Architecture

    ```layers
    platform
    base
    archive
    device
    ui
    ui/shell
    app
    ```
    """)

# Files every tree has: they keep the rules.
GOOD = {
    "src/platform/sys/host.cpp": '#include <unistd.h>\n#include <cstdlib>\n'
                                 'const char* Home() { return std::getenv("HOME"); }\n',
    "src/platform/sys/host.h": "#pragma once\n",
    "src/base/text/text.h": '#pragma once\n#include "platform/sys/host.h"\n#include <string>\n',
    "src/device/port.h": '#pragma once\n#include "base/text/text.h"\n',
    "src/device/internal/state.h": "#pragma once\n",
    "src/device/port.cpp": ('#include "device/port.h"\n#include "device/internal/state.h"\n'
                            '// getenv and std::filesystem named in a comment are no call.\n'
                            'const char* kText = "reads /proc/cpuinfo in the platform layer";\n'),
    "src/platform/gl/context.cpp": "#include <EGL/egl.h>\n#include <X11/Xlib.h>\n#include <png.h>\n",
    "src/ui/window.h": "#pragma once\n",
    "src/ui/window.cpp": '#include <QtWidgets/QWidget>\n#include "device/port.h"\n',
    "src/ui/shell/frame.cpp": '#include "ui/window.h"\n// The frame never calls towlower.\nconst char* kName = "towupper";\n',
    "tests/device/port_test.cpp": '#include <unistd.h>\n#include "device/internal/state.h"\n',
    "tests/ui/shell/frame_test.cpp": '#include <QWidget>\n#include "platform/sys/host.h"\n',
    # The edges: each layer names the lower layers its files include.
    "src/base/layer.cmake": "belvor_uses(platform)\n",
    "src/device/layer.cmake": "# The port's text.\nbelvor_uses(base)\n",
    "src/ui/layer.cmake": "belvor_uses(device)\nfind_package(Qt6 REQUIRED COMPONENTS Widgets)\n"
                          "target_link_libraries(belvor_ui PUBLIC Qt6::Widgets)\n",
    "src/ui/shell/layer.cmake": "belvor_uses(ui)\n",
    # The hooks of the wiring: the setter's own files, the composition root
    # and the tests call it; a comment may name it.
    "src/ui/win/window.h": "#pragma once\nvoid SetKeyFilter(KeyFilter filter);\n",
    "src/ui/win/window.cpp": "void SetKeyFilter(KeyFilter filter) { g_filter = filter; }\n",
    "src/app/wiring.cpp": "void Install() {\n  bvui::SetKeyFilter(&Filter);\n  bve::GetServices().components = &tree;\n}\n",
    "src/ui/shell/app.cpp": "// The wiring calls SetKeyFilter(&Filter) for the application.\n"
                            "bool Open() { return bve::GetServices().components == nullptr; }\n",
    "tests/ui/shell/app_test.cpp": "void Filter() { bvui::SetKeyFilter(nullptr); ScadaPackage::SetCurrent(nullptr); }\n",
}


class CheckLayers(unittest.TestCase):
    def run_on(self, files):
        """Runs the check on a tree of GOOD plus `files`; (exit status, lines)."""
        with tempfile.TemporaryDirectory() as root:
            tree = dict(GOOD, **files)
            tree["docs/ARCHITECTURE.md"] = ARCHITECTURE
            for path, text in tree.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            return done.returncode, done.stdout.splitlines()

    def test_a_tree_that_keeps_the_rules_passes(self):
        status, lines = self.run_on({})
        self.assertEqual((status, lines), (0, []))

    def test_each_bad_file_is_refused_at_its_line(self):
        cases = [
            ("upward include", "src/base/text/bad.cpp", '#include <string>\n#include "device/port.h"\n',
             'src/base/text/bad.cpp:2: "device/port.h" belongs to device, above base: upward include'),
            ("Qt below the toolkit", "src/device/widget.cpp", "#include <QtWidgets/QWidget>\n",
             "src/device/widget.cpp:1: <QtWidgets/QWidget> is Qt; only the toolkit (ui/) includes Qt: "
             "make windows through ui/win and ui/kit"),
            ("Qt above the toolkit", "src/ui/shell/menu.cpp", '#include "ui/window.h"\n#include <QMenu>\n',
             "src/ui/shell/menu.cpp:2: <QMenu> is Qt; only the toolkit (ui/) includes Qt: "
             "make windows through ui/win and ui/kit"),
            ("Qt class header in a test below the toolkit", "tests/device/widget_test.cpp", "\n#include <QString>\n",
             "tests/device/widget_test.cpp:2: <QString> is Qt; Qt stays in the toolkit (ui/), the layers above it "
             "and their tests"),
            ("an include along no declared edge", "src/device/clock.cpp", '#include "platform/sys/host.h"\n',
             'src/device/clock.cpp:1: "platform/sys/host.h" belongs to platform, which device does not use: '
             'a new edge is the line "belvor_uses(platform)" in src/device/layer.cmake'),
            ("an edge no file uses", "src/device/layer.cmake", "belvor_uses(base)\nbelvor_uses(platform)\n",
             "src/device/layer.cmake:2: belvor_uses(platform): no file of device includes platform; remove the line"),
            ("an edge to a layer not below", "src/base/layer.cmake", "belvor_uses(platform)\nbelvor_uses(device)\n",
             "src/base/layer.cmake:2: belvor_uses(device): device is not below base"),
            ("an edge to a planned layer", "src/device/layer.cmake", "belvor_uses(base)\nbelvor_uses(archive)\n",
             "src/device/layer.cmake:2: belvor_uses(archive): archive has no folder src/archive"),
            ("an edge to no layer", "src/base/layer.cmake", "belvor_uses(platform)\nbelvor_uses(gadgets)\n",
             "src/base/layer.cmake:2: belvor_uses(gadgets) names no layer of docs/ARCHITECTURE.md"),
            ("Qt linked below the toolkit", "src/device/layer.cmake",
             "belvor_uses(base)\ntarget_link_libraries(belvor_device PUBLIC Qt6::Core)\n",
             "src/device/layer.cmake:2: links Qt6::Core; only the toolkit (ui) links Qt"),
            ("Qt linked above the toolkit", "src/ui/shell/layer.cmake",
             "belvor_uses(ui)\ntarget_link_libraries(belvor_ui_shell PUBLIC Qt6::Widgets)\n",
             "src/ui/shell/layer.cmake:2: links Qt6::Widgets; only the toolkit (ui) links Qt"),
            ("Qt linked by the tests of a layer below the toolkit", "tests/device/layer.cmake",
             "target_link_libraries(test_device PRIVATE Qt6::Gui)\n",
             "tests/device/layer.cmake:1: links Qt6::Gui; only the toolkit (ui) links Qt"),
            ("an operating-system header", "src/device/serial.cpp", "#include <sys/stat.h>\n",
             "src/device/serial.cpp:1: <sys/stat.h> is the operating system's; only platform/ includes it"),
            ("a POSIX header", "src/base/text/pid.cpp", "#include <string>\n#include <unistd.h>\n",
             "src/base/text/pid.cpp:2: <unistd.h> is the operating system's; only platform/ includes it"),
            ("the environment", "src/base/text/env.cpp",
             '#include <cstdlib>\n\nconst char* Home() { return std::getenv("HOME"); }\n',
             "src/base/text/env.cpp:3: getenv is the operating system's; only platform/ uses it"),
            ("std::filesystem", "src/device/files.cpp",
             "/* a comment\n   over lines */\nauto p = std::filesystem::path(\"x\");\n",
             "src/device/files.cpp:3: std::filesystem is the operating system's; only platform/ uses it"),
            ("a /proc file", "src/device/clock.cpp", 'const char* kInfo = "/proc/cpuinfo";\n',
             'src/device/clock.cpp:1: "/proc/cpuinfo" is a file of the operating system; only platform/ reads it'),
            ("a public header handing on an internal one", "src/device/view.h",
             '#pragma once\n#include "device/internal/state.h"\n',
             'src/device/view.h:2: "device/internal/state.h" is internal to device; '
             "a public header does not include it"),
            ("another layer's internal header", "src/ui/peek.cpp", '#include "device/internal/state.h"\n',
             'src/ui/peek.cpp:1: "device/internal/state.h" is internal to device; only device and its tests include it'),
        ]
        # The hooks of the wiring, filled outside the composition root.
        hook = ("only src/app/ and src/document/engineservices.cpp fill hooks: add it to a stage of "
                "src/app/wiring.cpp")
        for name, path, text in (
                ("SetKeyFilter", "src/ui/shell/frame2.cpp", "void Start() {\n  bvui::SetKeyFilter(&Filter);\n}\n"),
                ("InstallTreeHost", "src/device/manager.cpp", "Manager::Manager() { bvcmp::InstallTreeHost(this); }\n"),
                ("ScadaPackage::SetCurrent", "src/ui/shell/open.cpp",
                 "void Open(ScadaPackage* p) { ScadaPackage::SetCurrent(p); }\n"),
                ("bvflow::ModelServices::document", "src/device/doc.cpp",
                 "Doc::Doc() { bvflow::GetModelServices().document = this; }\n"),
                ("bve::Services::components", "src/ui/shell/tree.cpp",
                 "void Use(Tree* t) { bve::GetServices().components = t; }\n")):
            line = text.count("\n", 0, text.index(name.split("::")[-1])) + 1
            cases.append((f"{name} outside the composition root", path, text,
                          f"{path}:{line}: {name} fills a hook of the program's wiring; {hook}"))
        # The libraries the platform wraps, included anywhere else under src/.
        for header in ("GL/gl.h", "GL/glu.h", "EGL/egl.h", "X11/XKBlib.h", "curl/curl.h", "png.h", "jpeglib.h",
                       "gif_lib.h", "ft2build.h", "fontconfig/fontconfig.h"):
            cases.append((f"<{header}> outside the platform", "src/ui/draw.cpp", f"#include <{header}>\n",
                          f"src/ui/draw.cpp:1: <{header}> is a library the platform wraps; only platform/ includes it"))
        # The locale's wide case mapping and classes, in code anywhere.
        for call, path in (("towlower", "src/device/names.cpp"), ("towupper", "tests/device/names_test.cpp"),
                           ("iswalnum", "bench/names.cpp"), ("towlower", "src/platform/sys/text.cpp")):
            cases.append((f"{call} in {path}", path, f"#include <cwctype>\n\nbool F(wchar_t c) {{ return {call}(c); }}\n",
                          f"{path}:3: {call} follows the user's locale; names fold by base/text/names.h "
                          "(bvtext::SameName, NameKey), ASCII letters by platform/sys/ascii.h"))
        for name, path, text, message in cases:
            with self.subTest(name):
                status, lines = self.run_on({path: text})
                self.assertEqual(status, 1)
                self.assertEqual(lines, [message])


if __name__ == "__main__":
    unittest.main()
