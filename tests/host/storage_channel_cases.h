// The calls of "solvantine/secure_session" and what each answers, for every storage that is the
// same on Linux and Windows: one table for the runners' channel tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/encodable_value.h"

namespace solv::testing {

// Each row fixes the storage before the call, then names the call, the reply it must get and what
// a read finds afterwards, so read, write and clear rows share one shape.
struct SessionChannelCase {
    std::string name;
    // "none", "stored" (`setupText` stored), "damaged" (a 4-byte file), "folder" (a directory in
    // the file's place).
    std::string setup;
    // Filled only in rows whose setup is "stored", and every such row stores the same `stored`
    // text; the other rows leave it empty.
    std::string setupText;
    std::string method;
    // Left as the default (null) value in the read and clear rows that need no arguments.
    engine::EncodableValue args;
    // "null", "true", "text", "error", "not implemented"
    std::string reply;
    // The text, or the error message.
    std::string expected;
    // What a read gives afterwards: "" when nothing is stored, "<unreadable>" when it fails.
    std::string storedAfter;
    // Stores something, so needs the platform's protection to work.
    bool needsProtection;
};

// Builds the {"value": value} map that writeSession reads. The value may be of any type, so the
// invalid rows can put a wrong type under the right key.
inline engine::EncodableValue sessionValueMap(engine::EncodableValue value) {
    return engine::EncodableValue(engine::EncodableMap{{engine::EncodableValue("value"), std::move(value)}});
}

inline std::vector<SessionChannelCase> secureSessionChannelCases() {
    using engine::EncodableList;
    using engine::EncodableMap;
    using engine::EncodableValue;
    // Replies are expected to carry these exact texts, so a reworded message in the handler has to
    // be changed here as well.
    const std::string invalid = "The secure session value is invalid.";
    const std::string notRead = "The secure session could not be read.";
    const std::string notSaved = "The secure session could not be saved.";
    const std::string notCleared = "The secure session could not be cleared.";
    // 65,536 bytes is the longest value a write accepts. The invalid list below uses 65,537 to
    // test the same limit from the other side.
    const std::string longest(65536, 'L');
    const std::string stored = "stored session";

    // In these read and write rows, needsProtection is true exactly where a value is stored before
    // the call or by it.
    std::vector<SessionChannelCase> cases = {
        {"read, nothing stored", "none", "", "readSession", {}, "null", "", "", false},
        {"read ignores its arguments", "none", "", "readSession", sessionValueMap("x"), "null", "", "",
         false},
        {"read stored", "stored", stored, "readSession", {}, "text", stored, stored, true},
        {"read damaged", "damaged", "", "readSession", {}, "error", notRead, "<unreadable>", false},
        {"read, a folder in the file's place",
         "folder",
         "",
         "readSession",
         {},
         "error",
         notRead,
         "<unreadable>",
         false},
        {"write one byte", "none", "", "writeSession", sessionValueMap("x"), "true", "", "x", true},
        {"write 65,536 bytes", "none", "", "writeSession", sessionValueMap(longest), "true", "", longest,
         true},
        {"write replaces", "stored", stored, "writeSession", sessionValueMap("new"), "true", "", "new", true},
    };
    // Each entry becomes a write row against empty storage that expects the invalid error and
    // leaves nothing stored. Its needsProtection is false because nothing is ever stored.
    const std::pair<const char*, EncodableValue> invalidArgs[] = {
        {"empty text", sessionValueMap("")},
        {"65,537 bytes", sessionValueMap(std::string(65537, 'L'))},
        {"null arguments", EncodableValue()},
        {"bare text", EncodableValue("session")},
        {"list", EncodableValue(EncodableList{EncodableValue("session")})},
        {"map without value", EncodableValue(EncodableMap{{EncodableValue("text"), EncodableValue("s")}})},
        {"value null", sessionValueMap(EncodableValue())},
        {"value integer", sessionValueMap(EncodableValue(5))},
        {"value bool", sessionValueMap(EncodableValue(true))},
        {"value bytes", sessionValueMap(EncodableValue(std::vector<std::uint8_t>{'s'}))},
    };
    for (const auto& [name, args] : invalidArgs)
        cases.push_back(
            {std::string("write, ") + name, "none", "", "writeSession", args, "error", invalid, "", false});
    // Starting from a stored value shows that a refused write keeps the old value rather than
    // erasing it.
    cases.push_back({"write, invalid keeps the stored one", "stored", stored, "writeSession",
                     sessionValueMap(""), "error", invalid, stored, true});
    // The folder blocks the file, so the save fails and a later read still fails too.
    cases.push_back({"write, a folder in the file's place", "folder", "", "writeSession",
                     sessionValueMap("x"), "error", notSaved, "<unreadable>", false});
    cases.push_back({"clear stored", "stored", stored, "clearSession", {}, "true", "", "", true});
    // Clearing empty storage succeeds rather than failing, so a clear can safely be repeated.
    cases.push_back({"clear, nothing stored", "none", "", "clearSession", {}, "true", "", "", false});
    cases.push_back({"clear, a folder in the file's place",
                     "folder",
                     "",
                     "clearSession",
                     {},
                     "error",
                     notCleared,
                     "<unreadable>",
                     false});
    // Names are matched exactly. A lower-case first letter, an upper-case first letter, a trailing
    // space, an unknown name and the empty name all go unhandled, and the stored value is left as
    // it was.
    for (const char* method : {"readsession", "WriteSession", "clearSession ", "getDeviceKey", ""}) {
        cases.push_back({std::string("'") + method + "' is not implemented", "stored", stored, method,
                         sessionValueMap("x"), "not implemented", "", stored, true});
    }
    return cases;
}

}  // namespace solv::testing
