/*
 * Passes each text to the handler held in one process-wide atomic pointer, or to the default while
 * that is null.
 */
#include "iso8211/bytes/Diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ISO8211 {

namespace {

std::atomic<DiagnosticHandler> g_handler{nullptr};

void defaultDiagnostic(const char* text) {
  if (std::getenv("ISO8211_DEBUG") != nullptr) std::fputs(text, stderr);  // Diagnostic default
}

}  // namespace

void setDiagnosticHandler(DiagnosticHandler handler) {
  g_handler.store(handler, std::memory_order_release);
}

void emitDiagnostic(const char* text) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces it.
  const DiagnosticHandler handler = g_handler.load(std::memory_order_acquire);
  (handler != nullptr ? handler : defaultDiagnostic)(text);
}

}  // namespace ISO8211
