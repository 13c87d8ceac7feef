#!/usr/bin/env python3
"""The layout check on small trees: each case a tree of files and the faults it must report."""
import importlib.machinery
import importlib.util
import pathlib
import shutil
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
        "engine/mirror/KavelEngine.h": "",
        "model/handwritten/kavel_preferences/Binding.cpp":
            '#include "engine/devices/DeviceSettings.h"\n#include "engine/core/runtime/Engine.h"\n'
            '#include "engine/mirror/KavelEngine.h"\n',
        "model/handwritten/kavel_core/Track.cpp": '#include "engine/core/runtime/Engine.h"\n',
    }, ["model/handwritten/kavel_preferences/Binding.cpp:2: the preferences include the engine's "
        "\"engine/core/runtime/Engine.h\" (only engine/devices is theirs)",
        "model/handwritten/kavel_preferences/Binding.cpp:3: the preferences include the engine's "
        "\"engine/mirror/KavelEngine.h\" (only engine/devices is theirs)"]),
    "the engine library reaches neither the devices nor, by name, the model": ({
        "engine/devices/jack/Jack.h": '#include "engine/core/runtime/Engine.h"\n',
        "engine/core/runtime/Engine.h": "",
        "engine/core/runtime/Engine.cpp": '#include "engine/devices/jack/Jack.h"\n',
        "engine/core/graph/Record.h": "namespace kvl::core {\nclass Atom;\n}\n",
        "engine/core/graph/Record_test.cpp": "\n\nauto* owner = (kvl::core::Atom*)nullptr;\n",
    }, ["engine/core/graph/Record.h:1: the engine library names the model's namespace kvl",
        "engine/core/graph/Record_test.cpp:3: the engine library names the model's namespace kvl",
        "engine/core/runtime/Engine.cpp:1: the engine library includes \"engine/devices/jack/Jack.h\""]),
    "the devices reach neither the framework, the mirror nor the model": ({
        "model/CMakeLists.txt": "model_library(kavel_core LIBS x)\n",
        "olvest/core/B.h": "",
        "engine/mirror/N.h": "",
        "engine/core/runtime/Engine.h": "",
        "engine/devices/jack/Jack.cpp": '#include "engine/core/runtime/Engine.h"\n#include "olvest/core/B.h"\n',
        "engine/devices/jack/Jack_test.cpp": '#include "engine/mirror/N.h"\n#include "kavel_core/Track.h"\n',
    }, ["engine/devices/jack/Jack.cpp:2: the devices include \"olvest/core/B.h\"",
        "engine/devices/jack/Jack_test.cpp:1: the devices include \"engine/mirror/N.h\"",
        "engine/devices/jack/Jack_test.cpp:2: the devices include \"kavel_core/Track.h\""]),
    "the plug-in host library includes the base library only; its tests reach further": ({
        "base/core/A.h": "",
        "signal/fft/Fft.h": "",
        "pluginhost/RemoteHandler.h": "",
        "pluginhost/testplugins/TestPlugin.h": "",
        "pluginhost/lib/Host.h": '#include "pluginhost/lib/Loop.h"\n#include "base/core/A.h"\n#include "Loop.h"\n',
        "pluginhost/lib/Loop.h": '#include "pluginhost/RemoteHandler.h"\n',
        "pluginhost/lib/fuzz/Reply_fuzz.cpp": '#include "signal/fft/Fft.h"\n',
        "pluginhost/lib/Host_test.cpp": '#include "pluginhost/testplugins/TestPlugin.h"\n',
        "pluginhost/Main.cpp": '#include "pluginhost/lib/Host.h"\n',
    }, ["pluginhost/lib/Loop.h:1: the plug-in host library includes \"pluginhost/RemoteHandler.h\" (it "
        "includes the base library only)",
        "pluginhost/lib/fuzz/Reply_fuzz.cpp:1: the plug-in host library includes \"signal/fft/Fft.h\" (it "
        "includes the base library only)"]),
    "the mirror's areas include the base and the areas below them; tests and test support reach any": ({
        "engine/mirror/ComponentNode.h": "",
        "engine/mirror/KavelEngine.h": '#include "engine/mirror/document/KavelDocumentNode.h"\n',
        "engine/mirror/EngineCommandQueue.cpp": '#include "engine/mirror/tracks/TrackNode.h"\n',
        "engine/mirror/atoms/AtomNode.h": '#include "engine/mirror/ComponentNode.h"\n',
        "engine/mirror/tracks/TrackNode.h": '#include "engine/mirror/atoms/AtomNode.h"\n',
        "engine/mirror/tracks/TrackNode_test.cpp": '#include "engine/mirror/document/KavelDocumentNode.h"\n',
        "engine/mirror/tracks/TrackTestSupport.h": '#include "engine/mirror/KavelEngine.h"\n',
        "engine/mirror/testsupport/Fixture.h": '#include "engine/mirror/KavelEngine.h"\n',
        "engine/mirror/document/KavelDocumentNode.h": '#include "engine/mirror/tracks/TrackNode.h"\n',
        "engine/mirror/atoms/Voice.cpp": '\n#include "engine/mirror/tracks/TrackNode.h"\n',
        "engine/mirror/attic/Old.h": '#include "engine/mirror/ComponentNode.h"\n',
    }, ["engine/mirror/EngineCommandQueue.cpp:1: the mirror's include \"engine/mirror/tracks/TrackNode.h\" runs "
        "back up its layers",
        "engine/mirror/atoms/Voice.cpp:2: the mirror's include \"engine/mirror/tracks/TrackNode.h\" runs back up "
        "its layers",
        "engine/mirror/attic/Old.h:1: attic is no area of the mirror's layering"]),
    "a test may reach a folder above it": ({
        "olvest/core/B.h": "",
        "olvest/client/Client_test.cpp": '#include "testsupport/appserver/S.h"\n',
        "testsupport/appserver/S.h": '#include "olvest/core/B.h"\n',
    }, []),
}


# One include per rule planted in a copy of this tree, each in a new file of the folder the rule
# keeps, each naming a header that exists.
PLANTED = {
    "engine/core/graph/Planted.cpp": '#include "engine/devices/jack/JackIoDevice.h"\n',
    "pluginhost/lib/Planted.cpp": '#include "pluginhost/RemotePluginHostProxyHandler.h"\n',
    "model/handwritten/kavel_preferences/Planted.cpp": '#include "engine/mirror/KavelEngine.h"\n',
    "engine/devices/jack/Planted.cpp": '#include "olvest/core/definitions/ClassDefinition.h"\n',
    "engine/mirror/atoms/Planted.cpp": '#include "engine/mirror/tracks/TrackNode.h"\n',
}


def copy_of_tree(destination):
    """The sources and build lists of this checkout, without its build trees and history."""
    checkout = HERE.parent

    def ignored(folder, names):
        top = pathlib.Path(folder) == checkout
        def other_file(name):
            return (pathlib.Path(folder, name).is_file() and name != "CMakeLists.txt"
                    and pathlib.Path(name).suffix not in check_layout.SOURCE_SUFFIXES)
        return [name for name in names if name in check_layout.SKIPPED_FOLDERS or name.startswith(".")
                or (top and name.startswith("build")) or other_file(name)]
    shutil.copytree(checkout, destination, ignore=ignored)


class CheckLayoutTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, expected) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for path, text in files.items():
                    (root / path).parent.mkdir(parents=True, exist_ok=True)
                    (root / path).write_text(text)
                self.assertEqual(check_layout.check(root), expected)

    def test_this_tree_passes_and_refuses_each_planted_include(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder) / "tree"
            copy_of_tree(root)
            self.assertEqual(check_layout.check(root), [])
            for path, text in PLANTED.items():
                include = text.split('"')[1]
                self.assertTrue((root / include).is_file(), include)
                (root / path).write_text(text)
            faults = check_layout.check(root)
            self.assertEqual(len(faults), len(PLANTED), "\n".join(faults))
            for path, text in PLANTED.items():
                with self.subTest(path):
                    self.assertTrue(any(fault.startswith(f"{path}:1: ") and text.split('"')[1] in fault
                                        for fault in faults), "\n".join(faults))


if __name__ == "__main__":
    sys.exit(unittest.main())
