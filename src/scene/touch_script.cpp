/*
 * Turns scripted @touch lines into the touch lists of successive frames. parseTouchLine() checks
 * one line and builds a Touch from it, add() queues that touch for the coming frame, and
 * nextFrame() empties the queue and merges it with the fingers still held from earlier frames. The
 * held fingers live in down_ with their last position and an order number, which supply the
 * movement deltas and a steady order of the list.
 */
#include "scene/touch_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace velmo {
namespace {

// The views point into text, so they are valid only while its characters live. Runs of spaces and
// tabs count as one gap, and blank text gives an empty list.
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
    // Parsing as double lets the range be checked before narrowing. The whole word must be used
    // up, so "12px" fails, as do "inf" and "nan", while 100000 itself passes.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

void TouchScript::add(const Touch& touch) {
    // A finger has at most one touch per frame: a second one for the same id replaces the first
    // whole, phase included.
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
    // A held finger with no queued touch is reported as stationary where it was last.
    for (const auto& [id, held] : down_) {
        const bool scripted = std::any_of(pending_.begin(), pending_.end(), [id = id](const Touch& t) { return t.fingerId == id; });
        if (!scripted) frame.push_back({held.order, Touch{id, held.position, {0.0f, 0.0f}, TouchPhase::stationary}});
    }
    for (Touch touch : pending_) {
        auto it = down_.find(touch.fingerId);
        if (touch.phase == TouchPhase::began || it == down_.end()) {
            // A new finger (a script may also start one with any phase).
            touch.deltaPosition = {0.0f, 0.0f};
            Held held{nextOrder_++, touch.position};
            it = down_.insert_or_assign(touch.fingerId, held).first;
        } else {
            // The delta is measured from the last reported position: held at (10, 20) and moved to
            // (15, 18) gives (5, -2).
            touch.deltaPosition = touch.position - it->second.position;
            it->second.position = touch.position;
        }
        frame.push_back({it->second.order, touch});
        // The finger is dropped only after its touch is in the frame, so the end is reported once
        // and the next frame no longer holds it.
        if (touch.phase == TouchPhase::ended || touch.phase == TouchPhase::canceled) down_.erase(it);
    }
    pending_.clear();
    std::stable_sort(frame.begin(), frame.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Touch> touches;
    touches.reserve(frame.size());
    for (const auto& entry : frame) touches.push_back(entry.second);
    return touches;
}

}  // namespace velmo
