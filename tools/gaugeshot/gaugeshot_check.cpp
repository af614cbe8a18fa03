/*
 * Records failing engine calls by putting a generated wrapper in each entry of the global engine
 * table. WatchEngineCalls copies the table into watched and then points every present entry at
 * Watcher<...>::Call, which forwards through that copy; the copy has to be taken before the
 * entries are replaced, or the wrappers would call themselves. Wrappers of int-returning entries
 * append a note to failures when the result is negative, and FailedEngineCalls returns that list.
 */
#include "gaugeshot_check.h"

#include <cstdio>
#include <type_traits>

#include "engine_api.h"

namespace {

Engine3DApi watched; // the engine's own entries
std::vector<std::string> failures;

// The Append overloads format one argument each for a note: strings are quoted, and null strings
// or pointers print as null.
void Append(std::string& out, int v) {
    out += std::to_string(v);
}
void Append(std::string& out, float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    out += text;
}
void Append(std::string& out, const char* v) {
    out += v ? '"' + std::string(v) + '"' : "null";
}
void Append(std::string& out, const void* v) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", v);
    out += v ? text : "null";
}

// Only the partial specialisation for plain function pointer types is defined, so each watched
// entry must be such a pointer.
template <auto Member, const char* Name, typename Fn> struct Watcher;
template <auto Member, const char* Name, typename R, typename... A>
struct Watcher<Member, Name, R (*)(A...)> {
    static R Call(A... args) {
        const R result = (watched.*Member)(args...);
        if constexpr (std::is_same_v<R, int>) {
            if (result < 0) {
                std::string note = std::string(Name) + "(";
                bool first = true;
                ((note += first ? "" : ", ", first = false, Append(note, args)), ...);
                note += ") failed (" + std::to_string(result) + "): ";
                // The reason is read through the unwrapped copy of the table.
                note += watched.Engine3DLastError ? watched.Engine3DLastError() : "no reason given";
                failures.push_back(note);
            }
        }
        return result;
    }
};

// Gives each entry a named character array with static storage, so that it can be a template
// argument of Watcher.
#define GAUGESHOT_NAME(name) constexpr char kName_##name[] = #name;
ENGINE3D_FUNCTIONS(GAUGESHOT_NAME)
#undef GAUGESHOT_NAME

} // namespace

void WatchEngineCalls() {
    failures.clear();
    watched = engine3d;
#define GAUGESHOT_WATCH(name)                                                                      \
    if (engine3d.name)                                                                             \
        engine3d.name = &Watcher<&Engine3DApi::name, kName_##name, decltype(engine3d.name)>::Call;
    ENGINE3D_FUNCTIONS(GAUGESHOT_WATCH)
#undef GAUGESHOT_WATCH
}

const std::vector<std::string>& FailedEngineCalls() {
    return failures;
}
