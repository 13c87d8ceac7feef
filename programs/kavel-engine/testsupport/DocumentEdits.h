#pragma once
// The application's side of a user editing a playing document: a copy of the document the engine
// was served, and seeded random edits of it made as the protocol requests the application sends
// (one request each, a composite one where an edit takes several changes). Each request is applied
// to the copy as the engine's client applies it, so that the next edit names objects and indices
// that the engine's document holds too.

#include <cstdint>
#include <memory>
#include <string>

namespace engine::testsupport {

class DocumentEdits
{
public:
    // documentText: the document as the server serves it, every object with its id.
    DocumentEdits(const std::string& documentText, std::uint32_t seed);
    ~DocumentEdits();
    DocumentEdits(const DocumentEdits&) = delete;
    DocumentEdits& operator=(const DocumentEdits&) = delete;

    struct Edit
    {
        std::string request; // the JSON-like text for the server's "send"
        std::string what;    // e.g. "remove device 412 from chain 400"
    };
    // The next edit, already applied to the copy. Edits of objects, devices, chains, mixers, clips,
    // notes, automation points, tracks and sends: insert a copy of one, remove one (and what refers
    // to it, as the application does), replace one by a copy, move one.
    Edit next();

    // Edits whose request the copy refused (the engine refuses the same one).
    std::int64_t refused() const noexcept;
    std::int64_t made() const noexcept;

private:
    struct Copy;
    std::unique_ptr<Copy> copy_;
};

} // namespace engine::testsupport
