// The online client's text pieces: JSON bodies put together by hand and
// answers read by substring search. Kept apart from the requests so that
// they can be tried on any text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "launcher/online.h"

namespace launcher::online_text {

// A JSON string: control bytes dropped, quote and backslash escaped, every
// other byte copied.
std::string Quoted(const std::string& s);
std::string QuotedList(const std::vector<std::string>& v);

// The string member `key` of the first `"key":"` at or after `from` that
// starts before `end`; read up to its closing quote or `end`, a backslash
// taking the next byte as it is. Never reads at or past the answer's end.
std::string Text(const std::string& answer, size_t from, size_t end, const std::string& key);

// The [first, last] spans of the flat objects in the array `key`; `last` is
// the closing brace, or the answer's length when the answer ends first.
std::vector<std::pair<size_t, size_t>> Objects(const std::string& answer, const std::string& key);

// The open matches of an answer, checked and capped.
std::vector<OpenMatch> Matches(const std::string& answer);

// The check-in's body.
std::string check_in_body(const RoomCheckIn& check_in);

// A check-in answer read (with `ok` false when it lacks "players").
Room read_room(const std::string& answer);

// A code lookup's output (body, a line feed, the HTTP status) read.
CodeLookup read_lookup(const std::string& output);

// A decimal number as `atoi` reads one, clamped to 32 bits instead of overflowing.
int32_t number_at(const std::string& text, size_t at, size_t end);

// A text cut to at most `limit` bytes, never inside a UTF-8 character.
std::string capped(std::string text, size_t limit = kMaxText);

}  // namespace launcher::online_text
