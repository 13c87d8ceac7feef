#pragma once
// tenvol-vamphost: runs one Vamp analysis plug-in over one WAV file as a configuration file
// directs and writes the features of one of its outputs to a text file. Every step and every
// failure is one line on standard output; the exit code is 0 on success, 1 after any failure.

#include "base/core/String.h"

namespace zizazoza {

// The program's entry: sets the floating-point mode, checks for three arguments (configuration
// file, audio file, output file, as UTF-8 paths) and runs the analysis.
int zizaZozaMain(int argc, char** argv);
// The banner and the usage line.
void printZizaZozaUsage();
// The whole run; 0 on success, 1 after a reported failure (every exception that reaches it is
// reported as its message).
int runAnalysis(const base::core::String& configPath, const base::core::String& audioPath,
                const base::core::String& outputPath);

} // namespace zizazoza
