#pragma once

#include "base/core/OutputStream.h"

#include <string>

namespace base::core {

// Appends bytes to a std::string the owner keeps alive; its content is text (isBinary is false).
class StdStringOutputStream : public OutputStream
{
public:
    explicit StdStringOutputStream(std::string& target) noexcept;

    void write(const void* buffer, std::uint64_t count) override;
    bool isBinary() const override;

private:
    std::string& target_;
};

} // namespace base::core
