#!/usr/bin/env python3
"""The include check against a small tree of its own: each case adds one file to a tree that
passes and expects the check to fail on exactly the offending line (or to keep passing).

Usage: check_includes_test.py <path of check_includes.py>
"""

import os
import subprocess
import sys
import tempfile

# The tree every case starts from; it passes the check.
BASE = {
    "platform/Wnd.h": "#pragma once\n#include <QWidget>\n",
    "common/Texts.h": '#pragma once\n#include "platform/Wnd.h"\n',
    "filters/GapFillers.h": '#pragma once\n#include "common/Texts.h"\n',
    "engine/Composers.h": '#pragma once\n#include "filters/GapFillers.h"\n',
    "psd/PsdWriter.h": "#pragma once\n",
    "common/ProcessState.h": '#pragma once\n#include "common/Texts.h"\n',
    "common/ProcessState.cpp": '#include "common/ProcessState.h"\n',
    "ui/VoxtrelDlg.h": '#pragma once\n#include "platform/Wnd.h"\nclass CVoxtrelDlg {};\n',
    "tests/TestUtil.h": '#pragma once\n#include "ui/VoxtrelDlg.h"\n',
}

# (name, file, its text, the offending line or None when the tree must still pass)
CASES = [
    ("a file that defines members may not include the main dialog below ui/", "engine/Warp.cpp",
     '#include "ui/VoxtrelDlg.h"\nbool CVoxtrelDlg::Warp(int y)\n{\n    return y;\n}\n', 1),
    ("nor may a constructor's definition", "preview/PreviewDlg.cpp",
     '#include "ui/VoxtrelDlg.h"\nCVoxtrelDlg::CVoxtrelDlg() {}\n', 1),
    ("a file that only calls members may not", "filters/Blur.cpp",
     '#include "ui/VoxtrelDlg.h"\nvoid Blur(CVoxtrelDlg& d)\n{\n    d.CVoxtrelDlg::Warp(0);\n}\n', 1),
    ("the generation may not either", "generation/Generate.cpp",
     '#include "common/Texts.h"\n#include "ui/VoxtrelDlg.h"\n', 2),
    ("ui/ defines the main dialog's members", "ui/ViewBuilding.cpp",
     '#include "ui/VoxtrelDlg.h"\nbool CVoxtrelDlg::Warp(int y)\n{\n    return y;\n}\n', None),
    ("app/ starts it", "app/main.cpp", '#include "ui/VoxtrelDlg.h"\n', None),
    ("the process-wide state not below the generation", "engine/Bands.cpp",
     '#include "filters/GapFillers.h"\n#include "common/ProcessState.h"\n', 2),
    ("nor in common/ beside it", "common/Paths.cpp", '#include "common/ProcessState.h"\n', 1),
    ("the generation reads it", "generation/Batch.cpp", '#include "common/ProcessState.h"\n', None),
    ("a header of a lower folder may not", "generation/Names.h",
     '#pragma once\n#include "common/Texts.h"\n#include "ui/VoxtrelDlg.h"\n', 3),
    ("the platform includes nothing above it", "platform/Dialog.cpp", '#include "common/Texts.h"\n', 1),
    ("siblings are independent", "psd/Split.cpp", '#include "psd/PsdWriter.h"\n#include "engine/Composers.h"\n', 2),
    ("downwards over several layers", "ui/Main.cpp",
     '#include "engine/Composers.h"\n#include "platform/Wnd.h"\n', None),
    ("Qt only in the platform", "common/Paths.cpp", "#include <string>\n#include <QString>\n", 2),
    ("oneTBB only in the platform", "filters/Rows.cpp", "#include <tbb/parallel_for.h>\n", 1),
    ("no test framework in the program", "common/Check.cpp", "#include <gtest/gtest.h>\n", 1),
    ("nothing of tests/", "engine/Debug.cpp", '#include "tests/TestUtil.h"\n', 1),
    ("an include beside the file must exist", "common/Local.cpp", '#include "Missing.h"\n', 1),
    ("an include in a block comment is none", "common/Old.cpp", '/*\n#include "ui/VoxtrelDlg.h"\n*/\n', None),
    ("a circle within a folder", "platform/Wnd.cpp", '#include "platform/Wnd.h"\n#include "platform/Paint.h"\n', 2),
]
EXTRA = {"platform/Paint.cpp": '#include "platform/Paint.h"\n#include "platform/Wnd.h"\n', "platform/Paint.h": "#pragma once\n"}


def run(check, files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
        return result.returncode, result.stdout


def main(argv):
    check = argv[1]
    failures = []
    status, output = run(check, BASE)
    if status != 0:
        failures.append(f"the base tree fails:\n{output}")
    for name, path, text, line in CASES:
        files = dict(BASE)
        files[path] = text
        if path == "platform/Wnd.cpp":
            files.update(EXTRA)
        status, output = run(check, files)
        if line is None:
            if status != 0:
                failures.append(f"{name}: expected to pass, got:\n{output}")
        elif status != 1 or f"{path}:{line}:" not in output:
            failures.append(f"{name}: expected a failure at {path}:{line}, got status {status}:\n{output}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
