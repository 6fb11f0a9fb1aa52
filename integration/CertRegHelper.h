#pragma once

// The certificate-registration program runs while it is activated (its Run value is not empty),
// whatever tasks are switched on: it registers the certificates of every token inserted, which
// the user needs with or without tasks. A running instance is told to end when it is not
// activated; an activated program that does not run is recorded in the Run key again and
// started, as the program's start does.
void UpdateCertRegHelper();
