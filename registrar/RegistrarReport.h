#pragma once

// The registrar's one reply: "SUCCEEDED: " or "FAILED: " and a formatted text on standard
// output, without a line end. Only the first report of a run is written; later ones do nothing.
void ReportSuccess(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool HasReported();
