#pragma once

// What a test reads off a windowed run: the moment and the pause in the title's readout
// ("Kaleidor — 63.20 s · cube orbit · 41 FPS"), and how often a line was printed.
#include <functional>
#include <optional>
#include <string>

// The moment the readout shows; empty when the title holds none.
std::optional<double> titleSeconds(const std::string& title);

bool isPaused(const std::string& title);

// How many times `part` occurs in `text`.
long occurrences(const std::string& text, const std::string& part);

// Waits until the text `read` gives (a program's output so far) holds `part` `count` times; false
// when it does not by the timeout, or holds it more often.
bool waitForOccurrences(const std::function<std::string()>& read, const std::string& part,
                        long count, double timeoutSeconds);
