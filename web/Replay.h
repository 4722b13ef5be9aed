#pragma once

// A record opened in the page, played back through the page's playground:
// before each step the record's lines due then, as the user's own actions,
// so the world goes through what the recorded session did, to the same
// bits as `wobble run` replays it, and shows it as it goes.

#include <string>
#include <vector>

#include "io/Events.h"
#include "playground/Playground.h"

namespace web {

class Replay {
public:
    /// Reads and checks the record `eventsFile` (its bodies and scenes
    /// beside it) and starts playing it from its first line. False, with
    /// one line in `error` and nothing changed, for a bad record.
    bool open(const std::string& eventsFile, playground::Playground& playground, std::string& error);
    /// Plays the steps the playground's clock owes for `seconds` of wall
    /// time (none while paused); at the record's end line it pauses there.
    void advance(playground::Playground& playground, double seconds);
    /// Stops playing: the world stays where it is and runs on as the user's.
    void stop() { active_ = false; }
    bool active() const { return active_; }
    /// Steps of the record done, and its end line's step (-1 without one).
    long long done() const { return done_; }
    long long end() const { return end_; }
    /// Whether the record was played to its end line.
    bool finished() const { return finished_; }
    const std::string& name() const { return name_; }

private:
    void applyDue(playground::Playground& playground);
    void apply(playground::Playground& playground, const SceneEvent& event);

    std::vector<SceneEvent> events_;
    std::size_t next_ = 0;
    long long done_ = 0;
    long long end_ = -1;
    bool active_ = false;
    bool finished_ = false;
    std::string name_;
};

}  // namespace web
