/*
 * Turns script lines and pointer events into lists of touches, one list per frame.
 * parseTouchLine() makes a single Touch from text; TouchScript gathers such touches through add()
 * and combines them with the fingers still down when nextFrame() is called. PointerTouches instead
 * queues ready-made frames in add(), and its nextFrame() hands out one per call. Both repeat a
 * resting finger as stationary, and both nextFrame() calls change state, so call them once per
 * frame.
 */
#include "module/touch_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace velmo {
namespace {

// The returned views point into the caller's text, which must outlive them. Runs of blanks yield
// no empty words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool number(std::string_view text, float& out) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be consumed, so "12px" fails. from_chars accepts "inf" and "nan", hence
    // the finite check. On failure `out` keeps its old value.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || std::abs(value) > 100000) return false;
    out = static_cast<float>(value);
    return true;
}

}  // namespace

Result<Touch> parseTouchLine(std::string_view value) {
    const auto parts = words(value);
    if (parts.size() != 4) return fail("@touch needs ID PHASE X Y, got \"", std::string(value), "\"");
    Touch touch;
    const auto [end, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), touch.fingerId);
    if (error != std::errc() || end != parts[0].data() + parts[0].size() || touch.fingerId < 0 || touch.fingerId > 1000) {
        return fail("@touch: the finger id must be a whole number from 0 to 1000, got \"", std::string(parts[0]), "\"");
    }
    static constexpr std::pair<std::string_view, TouchPhase> kPhases[] = {{"began", TouchPhase::began},
                                                                          {"moved", TouchPhase::moved},
                                                                          {"stationary", TouchPhase::stationary},
                                                                          {"ended", TouchPhase::ended},
                                                                          {"canceled", TouchPhase::canceled}};
    const auto phase = std::find_if(std::begin(kPhases), std::end(kPhases), [&](const auto& p) { return p.first == parts[1]; });
    if (phase == std::end(kPhases)) {
        return fail("@touch: the phase must be began, moved, stationary, ended or canceled, got \"", std::string(parts[1]), "\"");
    }
    touch.phase = phase->second;
    if (!number(parts[2], touch.position.x) || !number(parts[3], touch.position.y)) {
        return fail("@touch: X and Y must be numbers within 100000, got \"", std::string(parts[2]), " ", std::string(parts[3]), "\"");
    }
    return touch;
}

// Holds at most one pending touch per finger: a later one replaces the earlier in place, so
// "moved" then "ended" before the same frame reports just "ended".
void TouchScript::add(const Touch& touch) {
    for (Touch& t : pending_) {
        if (t.fingerId == touch.fingerId) {
            t = touch;
            return;
        }
    }
    pending_.push_back(touch);
}

std::vector<Touch> TouchScript::nextFrame() {
    std::vector<std::pair<int, Touch>> frame;  // (order, touch)
    for (const auto& [id, held] : down_) {
        // A finger with a pending touch is left out here, so it appears once in the frame.
        const bool scripted = std::any_of(pending_.begin(), pending_.end(), [id = id](const Touch& t) { return t.fingerId == id; });
        if (!scripted) frame.push_back({held.order, Touch{id, held.position, {0.0f, 0.0f}, TouchPhase::stationary}});
    }
    for (Touch touch : pending_) {
        auto it = down_.find(touch.fingerId);
        // A "began" for a finger already down restarts it with a new order number, which sorts it
        // after the others.
        if (touch.phase == TouchPhase::began || it == down_.end()) {
            // A new finger (a script may also start one with any phase).
            touch.deltaPosition = {0.0f, 0.0f};
            Held held{nextOrder_++, touch.position};
            it = down_.insert_or_assign(touch.fingerId, held).first;
        } else {
            // The delta must be taken before the stored position changes: held at (10, 20) and
            // moved to (15, 18) gives (5, -2).
            touch.deltaPosition = touch.position - it->second.position;
            it->second.position = touch.position;
        }
        frame.push_back({it->second.order, touch});
        // The finger is forgotten only after its last touch has joined the frame, so the end is
        // reported once and no stationary touch follows.
        if (touch.phase == TouchPhase::ended || touch.phase == TouchPhase::canceled) down_.erase(it);
    }
    pending_.clear();
    // Sorts by when fingers went down, so a finger keeps its relative place whether it rests or
    // moves.
    std::stable_sort(frame.begin(), frame.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Touch> touches;
    touches.reserve(frame.size());
    for (const auto& entry : frame) touches.push_back(entry.second);
    return touches;
}

void PointerTouches::push(std::vector<Touch> frame, bool mergeable) {
    // Merging needs a move frame still waiting in the queue. Presses and releases are pushed as
    // not mergeable, so they keep frames of their own.
    if (mergeable && lastMergeable_ && !frames_.empty() && frames_.back().size() == frame.size()) {
        // Several moves before one frame: one move from where the frame's fingers were.
        std::vector<Touch>& last = frames_.back();
        for (size_t i = 0; i < frame.size(); ++i) {
            // Fingers match by index. With x going from 10 to 13 and then 20 in one frame, the
            // delta grows from 3 to 10.
            last[i].deltaPosition += frame[i].position - last[i].position;
            last[i].position = frame[i].position;
        }
    } else {
        frames_.push_back(std::move(frame));
    }
    lastMergeable_ = mergeable;
    // Rebuilt from the newest queued frame, not the one last handed out, so the next event
    // measures its delta from the latest position.
    held_.clear();
    for (Touch t : frames_.back()) {
        if (t.phase == TouchPhase::ended || t.phase == TouchPhase::canceled) continue;
        t.phase = TouchPhase::stationary;
        t.deltaPosition = {0.0f, 0.0f};
        held_.push_back(t);
    }
}

void PointerTouches::add(const render::PointerEvent& event) {
    using Kind = render::PointerEvent::Kind;
    const glm::vec2 p(event.x, event.y);
    // The second pinch finger is the pointer reflected through the centre: centre (400, 300) and
    // pointer (500, 300) give (300, 300).
    const glm::vec2 mirror = 2.0f * centre_ - p;
    auto moved = [&](int id, glm::vec2 to, TouchPhase phase) {
        // A finger that isn't held gets a zero delta.
        glm::vec2 from = to;
        for (const Touch& t : held_) {
            if (t.fingerId == id) from = t.position;
        }
        return Touch{id, to, to - from, phase};
    };
    switch (event.kind) {
        case Kind::press:
            // A press during a gesture is ignored, so the modifier counts only at the first press.
            if (mode_ != Mode::none) return;
            mode_ = event.modifier ? Mode::pinch : Mode::drag;
            if (mode_ == Mode::drag) {
                push({Touch{0, p, {0, 0}, TouchPhase::began}}, false);
            } else {
                push({Touch{0, p, {0, 0}, TouchPhase::began}, Touch{1, mirror, {0, 0}, TouchPhase::began}}, false);
            }
            break;
        case Kind::move:
            if (mode_ == Mode::drag) push({moved(0, p, TouchPhase::moved)}, true);
            if (mode_ == Mode::pinch) push({moved(0, p, TouchPhase::moved), moved(1, mirror, TouchPhase::moved)}, true);
            break;
        case Kind::release:
            if (mode_ == Mode::drag) push({moved(0, p, TouchPhase::ended)}, false);
            if (mode_ == Mode::pinch) push({moved(0, p, TouchPhase::ended), moved(1, mirror, TouchPhase::ended)}, false);
            mode_ = Mode::none;
            break;
        case Kind::wheel: {
            if (mode_ != Mode::none || event.wheel == 0.0f || !std::isfinite(event.wheel)) return;
            const float from = 100.0f;
            // One wheel step takes each finger from 100 to 110 pixels from the centre, and step -1
            // to 90. The clamp keeps the distance between 10 and 1000. The pinch spans three
            // queued frames: began, moved, ended.
            const float to = from * std::clamp(1.0f + 0.1f * event.wheel, 0.1f, 10.0f);
            const glm::vec2 c = centre_;
            push({Touch{0, c - glm::vec2(from, 0), {0, 0}, TouchPhase::began}, Touch{1, c + glm::vec2(from, 0), {0, 0}, TouchPhase::began}},
                 false);
            push({Touch{0, c - glm::vec2(to, 0), {from - to, 0}, TouchPhase::moved}, Touch{1, c + glm::vec2(to, 0), {to - from, 0}, TouchPhase::moved}},
                 false);
            push({Touch{0, c - glm::vec2(to, 0), {0, 0}, TouchPhase::ended}, Touch{1, c + glm::vec2(to, 0), {0, 0}, TouchPhase::ended}}, false);
            break;
        }
    }
}

std::vector<Touch> PointerTouches::nextFrame() {
    if (!frames_.empty()) {
        std::vector<Touch> frame = std::move(frames_.front());
        frames_.pop_front();
        if (frames_.empty()) lastMergeable_ = false;
        return frame;
    }
    // With nothing queued, a gesture in progress reports its fingers as stationary.
    return mode_ == Mode::none ? std::vector<Touch>{} : held_;
}

}  // namespace velmo
