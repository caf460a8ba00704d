// The spacing of the log lines about dropped outside input in both screen tools: at most one line a second per
// kind, the next one with the count of those held back (the project's refusal limiter, one per kind).
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace DropLog {

// Counts one dropped input of `kind`. True when its line is to be written now; `heldBack` is then the number of
// that kind dropped since the last line and not written.
bool note(const QString& kind, uint64_t& heldBack);
// The tail a line adds for those held back: empty for none.
QString heldBackSuffix(uint64_t heldBack);
// Test seam: the milliseconds clock that spaces the lines (the wall clock when empty).
void setClockForTesting(std::function<qint64()> clock);

}  // namespace DropLog
