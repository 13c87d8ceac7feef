// Text from the application through the JSON-like reader into object graphs of the test module,
// behind a small buffer. The first byte picks the root class and the read options; graphs are read
// back to back until the input fails or ends. Only the serialization family and the stream's own
// errors may come out: anything else (a bad_alloc, an assertion, a crash) is a fault. A graph that
// is read must write a text that reads back to a graph writing the same text.
#include "olvest/json_io/JSONSerializationFormat.h"

#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationException.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace olvest::core;
using base::core::SmartPtr;

namespace {

void checkRoundTrip(ModelObject* object, const test::TestModel& testModel, const ClassDefinition* rootClass,
                    const ReadOptions& readOptions, const WriteOptions& writeOptions)
{
    const base::core::String text = olvest::json_io::writeObjectToText(object, writeOptions);
    SmartPtr<ModelObject> back =
        olvest::json_io::readObjectFromText(text, *testModel.model, rootClass, readOptions);
    if (olvest::json_io::writeObjectToText(back.get(), writeOptions) == text)
        return;
    std::fprintf(stderr, "the text of a graph read back writes another text:\n%s\n", text.toUtf8().c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const test::TestModel testModel;
    const ClassDefinition* rootClass =
        data[0] & 1 ? static_cast<ClassDefinition*>(testModel.module->everyKindClass.get())
                    : testModel.module->nodeClass.get();
    const bool all = (data[0] & 2) != 0;
    const ReadOptions& readOptions = all ? allPropertiesReadOptions() : defaultReadOptions();
    const WriteOptions& writeOptions = all ? allPropertiesWriteOptions() : defaultWriteOptions();
    SmartPtr<base::core::InputStream> bytes(new base::core::MemoryInputStream(data + 1, size - 1));
    SmartPtr<base::core::InputStream> buffered(new base::core::BufferedInputStream(bytes, 16));
    try {
        SmartPtr<olvest::io::ObjectInput> input =
            olvest::json_io::JSONSerializationFormat::instance().createInput(buffered);
        for (;;) {
            SmartPtr<ModelObject> object = readObject(*input, *testModel.model, rootClass, readOptions);
            checkRoundTrip(object.get(), testModel, rootClass, readOptions, writeOptions);
        }
    } catch (const olvest::io::SerializationException&) {
    } catch (const base::core::IOException&) {
    }
    return 0;
}
