// Bytes from a peer through the typed reads and the wire string, in both header byte orders and
// behind a small buffer: only exceptions of the family may come out, and a hostile length header
// must not make the reader allocate for bytes that never arrive.
#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"

#include <cstddef>
#include <cstdint>

using namespace base::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::int32_t mode : {InputStream::bigEndian, InputStream::littleEndian}) {
        SmartPtr<InputStream> bytes(new MemoryInputStream(data, size));
        SmartPtr<BufferedInputStream> in(new BufferedInputStream(bytes, 16));
        in->setEndianMode(mode);
        try {
            for (;;) {
                switch (in->readByte() % 5) {
                case 0:
                    in->readString();
                    break;
                case 1:
                    in->readInt32();
                    break;
                case 2:
                    in->readBool();
                    break;
                case 3:
                    in->readInt64Native();
                    break;
                default:
                    in->readLine();
                    break;
                }
            }
        } catch (const IOException&) {
        }
    }
    return 0;
}
