#pragma once

// The character that stands for each typed character of a PIN, PUK or password: a black
// circle, or '*' where the system cannot be asked what it is. Worked out once per process.
wchar_t GetMaskCharacter();
