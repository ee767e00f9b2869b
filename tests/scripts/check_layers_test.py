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
    device
    ui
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
    "src/ui/window.cpp": '#include <QtWidgets/QWidget>\n#include "device/port.h"\n',
    "tests/device/port_test.cpp": '#include <unistd.h>\n#include "device/internal/state.h"\n',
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
            ("Qt below ui", "src/device/widget.cpp", "#include <QtWidgets/QWidget>\n",
             "src/device/widget.cpp:1: <QtWidgets/QWidget> is Qt; Qt stays in ui/ and the layers above it"),
            ("Qt class header in a test below ui", "tests/device/widget_test.cpp", "\n#include <QString>\n",
             "tests/device/widget_test.cpp:2: <QString> is Qt; Qt stays in ui/ and the layers above it"),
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
        for name, path, text, message in cases:
            with self.subTest(name):
                status, lines = self.run_on({path: text})
                self.assertEqual(status, 1)
                self.assertEqual(lines, [message])


if __name__ == "__main__":
    unittest.main()
