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
    "the programs sit above the model and the engine, and reach each other": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "model/handwritten/kavel_core/Track.h": '#include "engine/mirror/N.h"\n',
        "engine/mirror/N.h": "",
        "programs/kavel-engine/testsupport/Run.h": "",
        "programs/kavel-engine/Main.cpp": '#include "kavel_core/Track.h"\n#include "engine/mirror/N.h"\n',
        "programs/tenvol-demo/Main.cpp": '#include "programs/kavel-engine/testsupport/Run.h"\n',
        "bench/demo/SongBench.cpp": '#include "programs/kavel-engine/testsupport/Run.h"\n',
    }, []),
    "the engine may not reach the model, even where the model does not reach back": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "model/handwritten/kavel_core/Track.h": "",
        "engine/mirror/N.h": '#include "kavel_core/Track.h"\n',
        "engine/mirror/N_test.cpp": '#include "kavel_core/Track.h"\n',
    }, ["engine/mirror/N.h:1: the engine includes the model's \"kavel_core/Track.h\""]),
    "nothing below the programs reaches them": ({
        "programs/kavel-engine/EngineProcess.h": "",
        "testsupport/appserver/S.cpp": '#include "programs/kavel-engine/EngineProcess.h"\n',
    }, ["testsupport/appserver/S.cpp:1: testsupport includes the program file "
        "\"programs/kavel-engine/EngineProcess.h\""]),
    "device classes live under engine/devices, beside the interface, in tests and test support": ({
        "engine/core/runtime/devices/IoDevice.h": "class IoDevice\n{\n};\n",
        "engine/core/runtime/devices/Dummy.h": "class Dummy final : public IoDevice, public Other\n{};\n",
        "engine/devices/jack/JackIoDevice.h": "class JackIoDevice final : public AudioHostApiIoDevice\n{};\n",
        "engine/core/testsupport/Manual.h": "class Manual final : public IoDevice {};\n",
        "model/tests/Devices_test.cpp": "class Listening final : public engine::devices::AudioHostApiIoDevice {};\n",
        "model/handwritten/kavel_preferences/JackAudioIoDevice.h": "class JackAudioIoDevice : public Base {};\n",
        "model/handwritten/kavel_preferences/Jack.h": "\nclass Jack final\n    : public engine::IoDevice\n{};\n",
        "engine/mirror/Device.h": "class Device : private ::engine::devices::AudioHostApiIoDevice {};\n",
    }, ["engine/mirror/Device.h:1: the device class Device lives outside engine/devices",
        "model/handwritten/kavel_preferences/Jack.h:2: the device class Jack lives outside engine/devices"]),
    "the preferences reach the engine only through engine/devices": ({
        "engine/core/runtime/Engine.h": "",
        "engine/devices/DeviceSettings.h": "",
        "model/handwritten/kavel_preferences/Binding.cpp":
            '#include "engine/devices/DeviceSettings.h"\n#include "engine/core/runtime/Engine.h"\n',
        "model/handwritten/kavel_core/Track.cpp": '#include "engine/core/runtime/Engine.h"\n',
    }, ["model/handwritten/kavel_preferences/Binding.cpp:2: the preferences include the engine library's "
        "\"engine/core/runtime/Engine.h\""]),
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
