#pragma once

#include <ostream>
#include <sstream>
#include <string>

// While it lives, whatever is written to the stream (std::cerr, std::clog...) is kept here
// instead; the stream's own buffer is put back when it goes.
class CapturedStream
{
public:
    explicit CapturedStream(std::ostream& stream)
        : stream(stream), saved(stream.rdbuf(captured.rdbuf()))
    {}
    ~CapturedStream() { stream.rdbuf(saved); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::string text() const { return captured.str(); }

private:
    std::ostream& stream;
    std::ostringstream captured;
    std::streambuf* saved;
};
