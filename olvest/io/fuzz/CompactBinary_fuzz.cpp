// Bytes from the application through the compact binary reader into object graphs of the test
// module. The first byte picks the root class, the read options and the stream: a small buffer, or
// a byte vector, which the reader takes values from directly; graphs are read back to back until
// the input ends. Only the serialization family and the stream's own
// errors may come out: anything else (a bad_alloc, a length_error, a crash) is a fault.
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationException.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/VectorInputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace olvest::core;
using base::core::SmartPtr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const test::TestModel testModel;
    const ClassDefinition* rootClass =
        data[0] & 1 ? static_cast<ClassDefinition*>(testModel.module->everyKindClass.get())
                    : testModel.module->nodeClass.get();
    const ReadOptions& options = data[0] & 2 ? allPropertiesReadOptions() : defaultReadOptions();
    const std::vector<std::uint8_t> vector(data + 1, data + size);
    SmartPtr<base::core::InputStream> stream;
    if (data[0] & 4) {
        stream.assign(new base::core::VectorInputStream(vector));
    } else {
        SmartPtr<base::core::InputStream> bytes(new base::core::MemoryInputStream(data + 1, size - 1));
        stream.assign(new base::core::BufferedInputStream(bytes, 16));
    }
    CompactBinaryObjectInput input(stream, testModel.model, SmartPtr<const ReadOptions>(&options));
    try {
        for (;;)
            readObject(input, *testModel.model, rootClass, options);
    } catch (const olvest::io::SerializationException&) {
    } catch (const base::core::IOException&) {
    }
    return 0;
}
