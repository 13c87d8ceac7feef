/*
 * Connects the JSON-like text to the generic object reader and writer. To read, a stream is
 * wrapped in a scanner and then in a streaming input, from which core::readObject pulls values; to
 * write, core::writeObject pushes values into a streaming output over an indentable stream. The
 * two text functions run these paths on strings in memory, and the reading one also gives the
 * object model's errors a place in the text.
 */
#include "olvest/json_io/JSONSerializationFormat.h"

#include "olvest/json_io/JSONReadException.h"
#include "olvest/json_io/JSONStreamingObjectInput.h"
#include "olvest/json_io/JSONStreamingObjectOutput.h"

#include "olvest/io/ObjectGraph.h"

#include "base/core/IndentableOutput.h"
#include "base/core/StringInputStream.h"
#include "base/core/StringOutputStream.h"
#include "base/core/UTF8Encoding.h"

namespace olvest::json_io {

using base::core::SmartPtr;
using base::core::String;

SmartPtr<io::ObjectInput>
JSONSerializationFormat::createInput(const SmartPtr<base::core::InputStream>& stream)
{
    SmartPtr<JSONScanner> scanner;
    try {
        // The scanner can already fail while it is constructed, so its exception is translated
        // here just as the input does for later tokens.
        scanner = SmartPtr<JSONScanner>(new JSONScanner(stream));
    } catch (const JSONScanner::Exception& error) {
        throw ScannerException(error);
    }
    return SmartPtr<io::ObjectInput>(new JSONStreamingObjectInput(scanner));
}

SmartPtr<io::ObjectOutput>
JSONSerializationFormat::createOutput(const SmartPtr<base::core::OutputStream>& stream)
{
    // The default indentation: tab stops every four columns, one tab per level.
    SmartPtr<base::core::IndentableOutput> output(new base::core::IndentableOutput(stream));
    return SmartPtr<io::ObjectOutput>(new JSONStreamingObjectOutput(output));
}

const base::core::TextEncoding* JSONSerializationFormat::getTextEncoding() const
{
    return &base::core::UTF8Encoding::instance();
}

JSONSerializationFormat& JSONSerializationFormat::instance()
{
    // Counted like every format, and never released.
    static JSONSerializationFormat& format = []() -> JSONSerializationFormat& {
        auto* created = new JSONSerializationFormat();
        // This extra reference has no owner, so a SmartPtr taken and dropped elsewhere cannot
        // bring the count to zero and delete the instance.
        created->addReference();
        return *created;
    }();
    return format;
}

namespace {

// The instance exists before any request is applied.
[[maybe_unused]] const JSONSerializationFormat& madeAtStart = JSONSerializationFormat::instance();

} // namespace

SmartPtr<core::ModelObject> readObjectFromText(const String& text, const core::Model& model,
                                               const core::ClassDefinition* expectedClass,
                                               const core::ReadOptions& options)
{
    SmartPtr<io::ObjectInput> input = JSONSerializationFormat::instance().createInput(
        SmartPtr<base::core::InputStream>(new base::core::StringInputStream(text)));
    // The cast holds because createInput builds exactly this type.
    auto& reader = static_cast<JSONStreamingObjectInput&>(*input);
    try {
        SmartPtr<core::ModelObject> object = core::readObject(*input, model, expectedClass, options);
        // Runs only once the whole graph is read; if another token follows the root, the read
        // fails and the finished object is dropped.
        reader.expectEndOfText();
        return object;
    } catch (const JSONReadException&) {
        // This handler has to come first: such errors already carry their location, and the next
        // handler would wrap them a second time.
        throw;
    } catch (const io::SerializationException& failure) {
        throw JSONReadException(failure.getMessage(), reader.getLastValueLocation(), &failure);
    }
}

String writeObjectToText(core::ModelObject* root, const core::WriteOptions& options,
                         const base::core::IndentationFormat& format)
{
    SmartPtr<base::core::StringOutputStream> text(new base::core::StringOutputStream());
    SmartPtr<base::core::IndentableOutput> indentable(
        new base::core::IndentableOutput(SmartPtr<base::core::OutputStream>(text)));
    indentable->setFormat(&format);
    SmartPtr<io::ObjectOutput> output(new JSONStreamingObjectOutput(indentable));
    core::writeObject(root, *output, options);
    // Anything still held back in the layers above must reach the string stream before its text is
    // taken.
    output->flush();
    return text->toString();
}

const base::core::IndentationFormat& flatFormat() noexcept
{
    // Static, so that the reference returned stays valid after the call; writeObjectToText passes
    // the address of its format on.
    static const base::core::IndentationFormat flat{4, 0, false};
    return flat;
}

} // namespace olvest::json_io
