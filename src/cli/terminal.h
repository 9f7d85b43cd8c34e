#pragma once

namespace wispline::cli {

// Whether standard error is an interactive terminal (progress is then redrawn on one line).
bool stderrIsTerminal();

// Turns the echo of the terminal on standard input off for its life, so a typed PIN does not
// show; does nothing when standard input is not a terminal.
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool m_changed = false;
    unsigned long m_saved = 0;
};

} // namespace wispline::cli
