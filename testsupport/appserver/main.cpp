// tenvol-appserver: the stand-in application server.
//
//   tenvol-appserver --module test|studio --document FILE [--port N] [--port-file FILE]
//                    [--no-flow-control]
//
// Serves the object graph of the JSON-like FILE, read in the named test module, on 127.0.0.1; the
// port goes to standard output, or into the port file (written whole, then renamed into place).
// Runs until a control connection sends "quit".
#include "testsupport/appserver/ApplicationServer.h"

#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/Exception.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: tenvol-appserver --module test|studio --document FILE [--port N] "
                 "[--port-file FILE] [--no-flow-control]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string module;
    std::string documentPath;
    std::string portFile;
    std::int32_t port = 0;
    testsupport::ApplicationServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--module" && hasValue)
            module = argv[++i];
        else if (argument == "--document" && hasValue)
            documentPath = argv[++i];
        else if (argument == "--port-file" && hasValue)
            portFile = argv[++i];
        else if (argument == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (argument == "--no-flow-control")
            options.flowControl = false;
        else
            return usage();
    }
    if (documentPath.empty())
        return usage();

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
    if (!file) {
        std::cerr << "tenvol-appserver: cannot read " << documentPath << "\n";
        return 1;
    }
    try {
        base::core::SmartPtr<olvest::core::ModelObject> document =
            olvest::json_io::readObjectFromText(base::core::String::fromUtf8(text.str().c_str()), *model,
                                                nullptr, olvest::core::allPropertiesReadOptions());
        testsupport::ApplicationServer server(model, document, options);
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
