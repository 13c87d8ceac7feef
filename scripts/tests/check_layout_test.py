#!/usr/bin/env python3
"""The layout check on small trees: each case a tree of files and the faults it must report."""
import importlib.machinery
import importlib.util
import pathlib
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent.parent
loader = importlib.machinery.SourceFileLoader("check_layout", str(HERE / "check-layout"))
spec = importlib.util.spec_from_loader("check_layout", loader)
check_layout = importlib.util.module_from_spec(spec)
loader.exec_module(check_layout)

CASES = {
    "clean tree": ({
        "base/core/A.h": "",
        "olvest/core/B.h": '#include "base/core/A.h"\n',
        "engine/core/C.cpp": '#include "base/core/A.h"\n',
    }, []),
    "engine library reaches the framework": ({
        "olvest/core/B.h": "",
        "engine/core/graph/C.cpp": '#include "olvest/core/B.h"\n',
    }, ["engine/core/graph/C.cpp:1: the engine library includes \"olvest/core/B.h\""]),
    "engine library reaches a generated module": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "engine/core/C.cpp": '\n#include "kavel_core/Track.h"\n',
    }, ["engine/core/C.cpp:2: the engine library includes \"kavel_core/Track.h\""]),
    "two folders include each other through a hand-written module header": ({
        "olvest/CMakeLists.txt": "tenvol_generate_module(olvest_protocol SOURCES s)\n",
        "model/handwritten/olvest_protocol/Request.h": '#include "olvest/core/B.h"\n',
        "olvest/core/B.h": "",
        "olvest/client/Client.cpp": '#include "olvest_protocol/Request.h"\n',
    }, ["model and olvest include each other: model/handwritten/olvest_protocol/Request.h:1 "
        "\"olvest/core/B.h\" and olvest/client/Client.cpp:1 \"olvest_protocol/Request.h\""]),
    "the engine program sits above the model and the engine": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "model/handwritten/kavel_core/Track.h": '#include "engine/mirror/N.h"\n',
        "engine/mirror/N.h": "",
        "engine/slave/Main.cpp": '#include "kavel_core/Track.h"\n#include "engine/mirror/N.h"\n',
    }, []),
    "the rest of the engine still may not reach the model": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "model/handwritten/kavel_core/Track.h": '#include "engine/mirror/N.h"\n',
        "engine/mirror/N.h": '#include "kavel_core/Track.h"\n',
    }, ["engine and model include each other: engine/mirror/N.h:1 \"kavel_core/Track.h\" and "
        "model/handwritten/kavel_core/Track.h:1 \"engine/mirror/N.h\""]),
    "a test may reach a folder above it": ({
        "olvest/core/B.h": "",
        "olvest/client/Client_test.cpp": '#include "testsupport/appserver/S.h"\n',
        "testsupport/appserver/S.h": '#include "olvest/core/B.h"\n',
    }, []),
}


class CheckLayoutTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, expected) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for path, text in files.items():
                    (root / path).parent.mkdir(parents=True, exist_ok=True)
                    (root / path).write_text(text)
                self.assertEqual(check_layout.check(root), expected)


if __name__ == "__main__":
    sys.exit(unittest.main())
