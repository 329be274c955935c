#pragma once
// The library's diagnostic texts: "format error\n" (a description with more labels than
// format controls), "MultiByteToWideChar failed\n" and "WideCharToMultiByte failed\n" (a
// text conversion whose sizing pass disagreed with its output). They go, unchanged, to one
// process-wide handler. Problems a caller acts on reach it through results, getLastError()
// and getWarnings(), never through this channel.

namespace ISO8211 {

using DiagnosticHandler = void (*)(const char* text);

// Installs the handler that receives every diagnostic text from now on, from any thread;
// null restores the default, which writes the text to standard error when the environment
// variable ISO8211_DEBUG is set and otherwise does nothing. Safe to call from any thread;
// the handler itself must be safe to call from any thread that reads or writes a file.
void setDiagnosticHandler(DiagnosticHandler handler);

// Hands one of the fixed texts to the handler.
void emitDiagnostic(const char* text);

}  // namespace ISO8211
