#pragma once
// Plays a document in real time through the engine program on a JACK server of its own, as the
// application would run it: the stand-in application server serves the document and a
// configuration that selects the JACK host interface, a `jackd -d dummy` under a temporary server
// name stands in for the sound card.

#include <iosfwd>
#include <string>

namespace testsupport {

// Starts tenvol-appserver (serverPath) with the document (the JSON-like text at documentPath), a
// dummy-driver JACK server and kavel-engine (enginePath) with the command line the application
// uses; once the engine runs the document on the JACK device, starts the document's transport (the
// one the server serves, when the document has one) and lets it play for `seconds`, printing to
// `out` once a second the engine's load and the meter memory's reports (overload flag, jitter, play
// position), and each start and stop of the transport as the engine reports it. Like the
// application it answers every transport_starting with transport_ready_to_start, so that another
// JACK client may stop and start JACK's transport meanwhile. Then it stops the transport if it
// rolls and ends as the application does: connection 2 closed, the engine's exit awaited. The meter
// cells of the status record and the play position are placed by this function when the document
// leaves them unplaced. Answers 0 when the engine connected, played, stopped, ended with exit code 0
// and nothing of the engine or the meter memory is left in /dev/shm (what the JACK server leaves is
// its own, and its test support clears it); otherwise 1, with the reason and the engine's console
// on `out`.
int playDocument(const std::string& enginePath, const std::string& serverPath,
                 const std::string& documentPath, double seconds, std::ostream& out);

} // namespace testsupport
