// The development build's transport over a timer.
#include "sync/transport.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float kSpeeds[] = {0.25f, 0.5f, 1.0f};

}  // namespace

uint32_t lastPartStartRow(const sync::Track& part) {
    if (part.keys.empty())
        return 0;
    const int last = int(part.keys.rbegin()->second.value);
    const auto drawsLast = [&](uint32_t row) { return int(part.getValue(float(row))) == last; };
    // Walk back over the keys while they draw the last part. Every curve between two keys runs
    // one way, so where it leaves the last part, the rows that still draw it end the stretch:
    // a binary search finds the first of them.
    uint32_t start = part.keys.rbegin()->first;
    for (auto key = std::next(part.keys.rbegin()); key != part.keys.rend(); ++key) {
        if (drawsLast(key->first)) {
            start = key->first;
            continue;
        }
        uint32_t before = key->first;  // draws another part; `start` draws the last
        while (start - before > 1) {
            const uint32_t middle = before + (start - before) / 2;
            (drawsLast(middle) ? start : before) = middle;
        }
        return start;
    }
    return 0;  // rows before the first key take its value: the whole track draws the last part
}

Transport::Transport(sync::Timer& timer, const sync::Track& part, TransportGrid grid)
    : timer(timer), part(part), grid(grid), isPaused(!timer.isPlaying()), lastFrameRow(timer.getRow()) {}

float Transport::frameRow() {
    float row = timer.getRow();
    if (!isPaused && loopOn && loopTo > loopFrom && lastFrameRow < float(loopTo) && row >= float(loopTo)) {
        const double length = double(loopTo - loopFrom);
        timer.setRow(float(double(loopFrom) + std::fmod(double(row) - double(loopTo), length)));
        row = timer.getRow();
    }
    lastFrameRow = row;
    return row;
}

void Transport::apply(TransportAction action) {
    const auto wholeRow = [&] { return uint32_t(std::floor(std::max(timer.getRow(), 0.0f))); };
    switch (action) {
    case TransportAction::TogglePause:
        isPaused ? timer.play() : timer.pause();
        isPaused = !isPaused;
        break;
    case TransportAction::RowBack:
    case TransportAction::RowForward:
        if (isPaused)
            step(1, action == TransportAction::RowForward ? 1 : -1);
        break;
    case TransportAction::BeatBack: step(grid.rowsPerBeat, -1); break;
    case TransportAction::BeatForward: step(grid.rowsPerBeat, 1); break;
    case TransportAction::BarBack: step(grid.rowsPerBeat * grid.beatsPerBar, -1); break;
    case TransportAction::BarForward: step(grid.rowsPerBeat * grid.beatsPerBar, 1); break;
    case TransportAction::ToStart: seek(0.0f); break;
    case TransportAction::ToLastPart: seek(float(lastPartStartRow(part))); break;
    case TransportAction::LoopStartHere: loopFrom = wholeRow(); break;
    case TransportAction::LoopEndHere: loopTo = wholeRow(); break;
    case TransportAction::ToggleLoop: loopOn = !loopOn; break;
    case TransportAction::Slower: changeSpeed(-1); break;
    case TransportAction::Faster: changeSpeed(1); break;
    }
}

void Transport::seek(float row) {
    timer.setRow(std::clamp(row, 0.0f, grid.lastRow));
    lastFrameRow = timer.getRow();
}

// To the next (or previous) multiple of `rows`, from wherever between them the music is.
void Transport::step(int rows, int direction) {
    const double steps = double(timer.getRow()) / rows;
    const double target = direction > 0 ? std::floor(steps) + 1.0 : std::ceil(steps) - 1.0;
    seek(float(target * rows));
}

void Transport::changeSpeed(int direction) {
    const auto now = std::find(std::begin(kSpeeds), std::end(kSpeeds), currentSpeed);
    const long index = std::clamp<long>(std::distance(std::begin(kSpeeds), now) + direction, 0,
                                        long(std::size(kSpeeds)) - 1);
    if (timer.setSpeed(kSpeeds[index]))
        currentSpeed = kSpeeds[index];
}
