// Test helpers around the Secret Service, kept free of Qt so GLib's headers stay apart from Qt's
// keywords.
#pragma once

#include <string>

namespace solv::testing {

// True when something owns the Secret Service name on the session bus. Tests that need the
// keyring skip without one; scripts/with-keyring provides one.
bool secretServiceAnswers();

inline constexpr const char* kNoSecretServiceMessage =
    "no Secret Service on the session bus; run the tests through scripts/with-keyring";

// Removes the host key item stored under `purpose`, so a test starts without one.
void forgetHostKey(const std::string& purpose);

// Stores `text` as the host key item of `purpose`, as it stands (a damaged item, say); and reads
// an item back as it stands ("" when there is none).
bool storeHostKeyText(const std::string& purpose, const std::string& text);
std::string hostKeyText(const std::string& purpose);

// Owns the Secret Service name on the bus at $DBUS_SESSION_BUS_ADDRESS and never answers a call;
// prints "ready" once it owns the name, then runs until killed.
int runSilentSecretService();

}  // namespace solv::testing
