// tenvol-appserver: the stand-in application server.
//
//   tenvol-appserver --module test|studio --document FILE [--port N] [--port-file FILE]
//                    [--no-flow-control]
//   tenvol-appserver --module kavel --configuration FILE [--document ID=FILE ...] [--port N]
//                    [--port-file FILE] [--meter-memory NAME | --no-meter-memory] [--no-midi]
//                    [--refuse-configuration-login]
//
// Serves the object graph of the JSON-like FILE, read in the named test module, on 127.0.0.1; the
// port goes to standard output, or into the port file (written whole, then renamed into place).
// With the engine's modules ("kavel") it serves what the engine process connects to (KavelServer):
// the MIDI service, the engine configuration of FILE and each document under its service id, and
// creates the meter memory ("tenvol-meter-mem" unless named). Runs until a control connection
// sends "quit".
#include "testsupport/appserver/ApplicationServer.h"
#include "testsupport/appserver/KavelServer.h"

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"

#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/Exception.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Returns 2 so that main can end with `return usage()` on a command line it does not accept;
// help() prints the same text to standard output, drops that result and ends with 0.
int usage(std::ostream& out = std::cerr)
{
    out << "usage: tenvol-appserver --module test|studio --document FILE [--port N] "
           "[--port-file FILE] [--no-flow-control]\n"
           "       tenvol-appserver --module kavel --configuration FILE [--document ID=FILE ...] "
           "[--port N] [--port-file FILE] [--meter-memory NAME | --no-meter-memory] [--no-midi]\n"
           "           [--refuse-configuration-login]\n";
    return 2;
}

int help()
{
    usage(std::cout);
    std::cout << "Serves the document FILE (with --module kavel: the engine configuration FILE and each\n"
                 "document under its service id) on 127.0.0.1 until a control connection sends \"quit\";\n"
                 "the port goes to standard output or into the port file.\n";
    return 0;
}

// The text of the file at path; std::runtime_error when it cannot be read.
std::string textOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Tested after the copy: a file that did not open has its fail bit set by then. An empty file
    // sets the bit on `text` instead, so it passes and gives an empty string.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return text.str();
}

// The model must already have its modules installed, since the text is read against it. The text
// goes in as a C string, so it ends at the first zero byte.
base::core::SmartPtr<olvest::core::ModelObject> readDocument(const std::string& path,
                                                             olvest::core::Model& model)
{
    return olvest::json_io::readObjectFromText(base::core::String::fromUtf8(textOf(path).c_str()), model,
                                               nullptr, olvest::core::allPropertiesReadOptions());
}

// Takes the port that listen() returned rather than the one asked for, so it can only be called
// once the server listens.
void announce(std::int32_t listening, const std::string& portFile)
{
    if (portFile.empty()) {
        // std::endl flushes, so a parent process reading through a pipe gets the port while the
        // server is still running.
        std::cout << listening << std::endl;
    } else {
        const std::string partial = portFile + ".partial";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the rename below. A process polling for the port file therefore does not
        // find it half written.
        std::ofstream(partial) << listening;
        std::rename(partial.c_str(), portFile.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string module;
    std::string documentPath;
    std::string portFile;
    std::string configurationPath;
    std::map<std::int32_t, std::string> documentPaths;
    testsupport::KavelServer::Options kavelOptions;
    std::int32_t port = 0;
    testsupport::ApplicationServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that needs a value but stands last matches none of the branches that test
        // this, and so ends in usage().
        const bool hasValue = i + 1 < argc;
        if (argument == "--help")
            return help();
        if (argument == "--module" && hasValue)
            module = argv[++i];
        else if (argument == "--document" && hasValue && module == "kavel") {
            // This branch tests the module read so far, so `--module kavel` has to come before its
            // `--document` options.
            const std::string value = argv[++i];
            // Only the first '=' separates, so the path may contain more of them: "7=/tmp/a=b.txt"
            // gives id 7 and path "/tmp/a=b.txt".
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos)
                return usage();
            // An id given twice keeps the last path.
            documentPaths[std::atoi(value.substr(0, equals).c_str())] = value.substr(equals + 1);
        } else if (argument == "--document" && hasValue)
            documentPath = argv[++i];
        else if (argument == "--configuration" && hasValue)
            configurationPath = argv[++i];
        else if (argument == "--meter-memory" && hasValue)
            kavelOptions.meterMemory = argv[++i];
        else if (argument == "--no-meter-memory")
            kavelOptions.meterMemory.clear();
        else if (argument == "--no-midi")
            kavelOptions.midiService = false;
        else if (argument == "--refuse-configuration-login")
            kavelOptions.refuseConfigurationLogin = true;
        else if (argument == "--port-file" && hasValue)
            portFile = argv[++i];
        else if (argument == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (argument == "--no-flow-control")
            options.flowControl = false;
        else
            return usage();
    }
    if (module == "kavel") {
        if (configurationPath.empty())
            return usage();
        try {
            // One model serves the configuration and all documents. The modules go into it before
            // the first readDocument() call, which depends on them.
            base::core::SmartPtr<olvest::core::Model> model(new olvest::core::Model());
            kvl::engine_configuration::KavelEngineConfigurationModule::install(model.get());
            kvl::core::KavelCoreModule::install(model.get());
            kvl::common_atoms::KavelCommonAtomsModule::install(model.get());
            std::map<std::int32_t, base::core::SmartPtr<olvest::core::ModelObject>> documents;
            // Everything is read before the server exists, so an unreadable file ends the program
            // with 1 before a port is announced.
            for (const auto& [id, path] : documentPaths)
                documents[id] = readDocument(path, *model);
            testsupport::KavelServer server(model, readDocument(configurationPath, *model),
                                            std::move(documents), kavelOptions);
            // Listening comes first, so whoever learns the port can connect at once; run() then
            // blocks until the server is told to quit.
            announce(server.listen(port), portFile);
            server.run();
        } catch (const base::core::Exception& e) {
            std::cerr << "tenvol-appserver: " << e.getMessage().toUtf8() << "\n";
            // 1 stands for a failure while reading or serving, 2 for a command line that was not
            // understood.
            return 1;
        } catch (const std::exception& e) {
            std::cerr << "tenvol-appserver: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    // From here on the module is not "kavel"; a missing path and an unknown module name both end
    // in usage().
    if (documentPath.empty())
        return usage();

    // The test model objects below are temporaries that go at the end of their statements; this
    // pointer keeps the model for the document and the server.
    base::core::SmartPtr<olvest::core::Model> model;
    if (module == "test")
        model = olvest::core::test::TestModel().model;
    else if (module == "studio")
        model = olvest::core::studio::Studio().model;
    else
        return usage();

    std::ifstream file(documentPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The same test as in textOf(), but answered here directly because it stands outside the try
    // block.
    if (!file) {
        std::cerr << "tenvol-appserver: cannot read " << documentPath << "\n";
        return 1;
    }
    try {
        base::core::SmartPtr<olvest::core::ModelObject> document =
            olvest::json_io::readObjectFromText(base::core::String::fromUtf8(text.str().c_str()), *model,
                                                nullptr, olvest::core::allPropertiesReadOptions());
        testsupport::ApplicationServer server(model, document, options);
        // The returned port is the one to publish, as `port` stays 0 when none was given.
        const std::int32_t listening = server.listen(port);
        if (portFile.empty()) {
            std::cout << listening << std::endl;
        } else {
            const std::string partial = portFile + ".partial";
            std::ofstream(partial) << listening;
            std::rename(partial.c_str(), portFile.c_str());
        }
        server.run();
    } catch (const base::core::Exception& e) {
        std::cerr << "tenvol-appserver: " << e.getMessage().toUtf8() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tenvol-appserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
