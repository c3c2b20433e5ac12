#pragma once
// What the process settles about itself before it does anything else.

namespace kr7314 {

// Leaves no image of the process behind when it crashes (its memory holds the
// password in clear), and turns the signals that would end it for an ordinary
// failure into failures the code sees: writing past the file-size limit gives
// a write error, writing to a closed pipe or socket gives an error. Each step
// is one the system does not refuse to a process about itself, so there is
// nothing to report.
void HardenProcess();

}  // namespace kr7314
