#include "desktop/trackLength.h"

#include "render/assetFiles.h"

#include <SFML/Audio/InputSoundFile.hpp>
#include <SFML/System/Err.hpp>

#include <sstream>

std::optional<TrackLength> readTrackLength(const std::string& path, std::string& reason)
{
    if (!isMissingOrRegularFile(path)) {
        reason = "not a regular file";
        return std::nullopt;
    }
    // The decoder's complaint becomes part of the caller's one line instead of a line of its own.
    std::ostringstream decoderSays;
    std::streambuf* const saved = sf::err().rdbuf(decoderSays.rdbuf());
    sf::InputSoundFile track;
    const bool opened = track.openFromFile(path);
    sf::err().rdbuf(saved);
    if (!opened) {
        std::string said = decoderSays.str();
        while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
            said.pop_back();
        const auto lastLine = said.rfind('\n');
        said = lastLine == std::string::npos ? said : said.substr(lastLine + 1);
        // The decoder's line names the file and gives its reason last, in parentheses.
        const auto open = said.rfind(" (");
        if (open != std::string::npos && said.back() == ')')
            said = said.substr(open + 2, said.size() - open - 3);
        reason = said.empty() ? "cannot be opened" : said;
        return std::nullopt;
    }
    const unsigned channels = track.getChannelCount() == 0 ? 1 : track.getChannelCount();
    return TrackLength{track.getSampleCount() / channels, track.getSampleRate()};
}
